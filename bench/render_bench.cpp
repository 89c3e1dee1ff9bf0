// The renderer drawing the animation of an idle page: the rainbow lines move
// by 10° of hue at every frame, and what a frame costs is the bytes written
// for them (counter "bytes/frame") and the time taken to find them. Lines: the
// header's separator across 200 columns, a page's rule (64 glyphs), and an
// idle page of 200x50 with the separator, two rules and text, in both colour
// profiles; and, for the time a key's frame takes, a list scrolled by a row.
#include <benchmark/benchmark.h>

#include <string>

#include <fmt/format.h>

#include "platform/style/style.h"
#include "platform/term/render.h"
#include "theme/theme.h"

namespace {

namespace term = platform::term;

std::string separator(int offset) { return theme::RenderSeparator(200, offset); }
std::string rule(int offset) { return theme::MagicRule(200, offset); }
std::string page(int offset) {
  std::string out = theme::RenderHeaderWithGrade(offset, 200, "  dev0 · Apprenti");
  out += "\n  Branches de shop\n" + theme::MagicRule(200, offset + 25) + "\n";
  for (int i = 0; i < 8; ++i) out += "  dev0/feature-" + std::to_string(i) + "   il y a 2 heures\n";
  out += "\n" + theme::MagicRule(200, offset + 60) + "\n  ↑↓ Naviguer · ⏎ Ouvrir · Esc Retour\n";
  return out;
}

// A list scrolled by one row at each frame (a key held down): every row
// changes, and none moves along its line.
std::string list(int offset) {
  std::string out = theme::RenderHeaderWithGrade(0, 200, "  dev0 · Apprenti") + "\n";
  for (int i = offset / 10; i < offset / 10 + 44; ++i)
    out += fmt::format("  {} Action {:05d}   {}   prochaine : dans {} min   {}\n", i % 7 ? " " : "›", i,
                       i % 2 ? "0 9 * * *" : "*/15 * * * *", i % 60, i % 3 ? "✅ réussie" : "❌ échec");
  return out;
}

template <std::string (*View)(int)>
void BM_IdleFrames(benchmark::State& state) {
  style::SetColorProfile(state.range(0) ? style::ColorProfile::TrueColor : style::ColorProfile::ANSI256);
  term::StringSink sink;
  term::Renderer renderer(sink);
  renderer.Resize(200, 50);
  int offset = 0;
  renderer.Render(View(offset));
  sink.out.clear();
  int64_t frames = 0;
  for (auto _ : state) {
    offset = (offset + 10) % 360;
    renderer.Render(View(offset));
    ++frames;
  }
  state.counters["bytes/frame"] = static_cast<double>(sink.out.size()) / static_cast<double>(frames);
  state.SetLabel(state.range(0) ? "truecolor" : "256 colours");
}

BENCHMARK_TEMPLATE(BM_IdleFrames, separator)->Arg(0)->Arg(1);
BENCHMARK_TEMPLATE(BM_IdleFrames, rule)->Arg(0)->Arg(1);
BENCHMARK_TEMPLATE(BM_IdleFrames, page)->Arg(0)->Arg(1);
BENCHMARK_TEMPLATE(BM_IdleFrames, list)->Arg(0);

}  // namespace

BENCHMARK_MAIN();
