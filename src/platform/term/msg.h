#pragma once
// Messages of the full-screen runtime. A Msg holds one value of any type, so
// every screen declares its own message structs and recognises them with
// as<T>(); nothing lists the message types in one place. A Msg is immutable
// and cheap to copy (the value is shared), and may cross threads.
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace platform::term {

class Cmd;

class Msg {
 public:
  // The empty message: what a command returns when it has nothing to report.
  Msg() = default;

  // A command is not a message: a function that returns one is a mistake.
  template <class T>
  requires(!std::is_same_v<std::remove_cvref_t<T>, Msg> && !std::is_same_v<std::remove_cvref_t<T>, Cmd>)
      Msg(T&& value)  // NOLINT: implicit on purpose, `return chosenMsg{...};` yields a Msg
      : holder_(std::make_shared<const Holder<std::remove_cvref_t<T>>>(std::forward<T>(value))) {}

  // The value when it is a T, else null.
  template <class T>
  const T* as() const {
    using U = std::remove_cvref_t<T>;
    if (!holder_ || holder_->key != KeyOf<U>()) return nullptr;
    return &static_cast<const Holder<U>*>(holder_.get())->value;
  }
  template <class T>
  bool is() const {
    return as<T>() != nullptr;
  }
  bool empty() const { return holder_ == nullptr; }
  explicit operator bool() const { return holder_ != nullptr; }

 private:
  using Key = const void*;
  // One address per type, the same in every translation unit.
  template <class T>
  static Key KeyOf() {
    static const char tag = 0;
    return &tag;
  }
  struct Base {
    explicit Base(Key k) : key(k) {}
    virtual ~Base() = default;
    Key key;
  };
  template <class T>
  struct Holder final : Base {
    template <class U>
    explicit Holder(U&& v) : Base(KeyOf<T>()), value(std::forward<U>(v)) {}
    T value;
  };
  std::shared_ptr<const Base> holder_;
};

// A key press, named the way screens compare it: "enter", "esc", "tab",
// "shift+tab", "backspace", "delete", "insert", "up", "down", "left",
// "right", "home", "end", "pgup", "pgdown", "f1".."f12", " " for the space
// bar, "ctrl+a".."ctrl+z" (and "ctrl+@", "ctrl+\\", "ctrl+]", "ctrl+^",
// "ctrl+_"), "alt+" followed by another key's name, and any other character
// as itself ("a", "Q", "é", "🦤"). Arrows and the page keys may carry
// "ctrl+", "alt+" and "shift+" in that order ("ctrl+up").
struct KeyMsg {
  std::string key;
};

// Text pasted into the terminal (bracketed paste), as one message, bytes as
// the terminal sent them (line breaks usually arrive as "\r").
struct PasteMsg {
  std::string text;
};

// The terminal's size in cells: sent once at start and after every resize.
struct WindowSizeMsg {
  int width = 0;
  int height = 0;
};

// Ends the program when it reaches the loop; never passed to the model.
struct QuitMsg {};

// The key text of a key or paste message: the key's name, or a pasted text
// between "[" and "]". Empty for every other message.
std::string KeyText(const Msg& msg);

}  // namespace platform::term
