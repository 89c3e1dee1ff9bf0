#pragma once
// A long list of independent look-ups (a hundred thousand folders, each a
// path walk in the kernel) shared between a few threads.
#include <algorithm>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace platform::parts {

// How many parts `count` items make at `perPart` items or more each: one for
// a short list, at most four (and no more than the processors).
inline size_t Count(size_t count, size_t perPart) {
  const size_t most = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
  return std::clamp<size_t>(count / perPart, 1, most);
}

// Runs work(part, from, to) over `parts` consecutive ranges of [0, count):
// part 0 on this thread, the others on threads of their own, and a part no
// thread could be started for here as well. Returns once every part is done.
template <class Work>
void Run(size_t count, size_t parts, const Work& work) {
  const size_t chunk = (count + parts - 1) / parts;
  auto one = [&](size_t part) { work(part, std::min(count, part * chunk), std::min(count, (part + 1) * chunk)); };
  std::vector<std::thread> helpers;
  size_t started = 1;
  for (; started < parts; ++started) {
    try {
      helpers.emplace_back(one, started);
    } catch (const std::system_error&) {
      break;
    }
  }
  one(0);
  for (size_t part = started; part < parts; ++part) one(part);
  for (auto& h : helpers) h.join();
}

}  // namespace platform::parts
