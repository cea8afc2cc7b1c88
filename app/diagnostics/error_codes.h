#pragma once
// Numeric error codes and the text an ERROR line of the log shows for them. Two families share
// one table: general error texts (below 500 and from 1001 on) and procedure names (500 to 559)
// that name the operation in which a caught exception occurred.

#include <array>
#include <string>

namespace ergolux {

class TErrorCodes {
public:
    static constexpr int kLowestCode = 0;
    static constexpr int kHighestCode = 2001;

    TErrorCodes();

    // "Errorcode: <code> <text>". A code without text, or outside 0..2001, gives
    // "Errorcode: <code> " with the trailing space.
    std::string ErrorText(int code) const;

private:
    std::array<std::string, kHighestCode - kLowestCode + 1> texts_;
};

}  // namespace ergolux
