#pragma once
// Sets a re-entry flag (a part's "the program is filling this, not the user", the model's
// making-room flag, ...) for the life of a scope and gives it back its earlier value on every way
// out, exceptions included.
//
//   const TScopedFlag updating(cursorUpdating_);

namespace ergolux {

class TScopedFlag {
public:
    explicit TScopedFlag(bool& flag, bool value = true) : flag_(flag), previous_(flag) { flag_ = value; }
    ~TScopedFlag() { flag_ = previous_; }
    TScopedFlag(const TScopedFlag&) = delete;
    TScopedFlag& operator=(const TScopedFlag&) = delete;

private:
    bool& flag_;
    bool previous_;
};

}  // namespace ergolux
