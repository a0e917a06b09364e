/*
 * Reads unsigned decimal or hex text into a qint64, rejecting empty text, any non-digit and
 * overflow.
 */
#include "net/numbertext.h"

#include <limits>

namespace {
int digitValue(char c, int base)
{
    int v = -1;
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
    // Hex letters are rejected again by base: 'a' in base 10 gives 10, which is not below 10.
    return v < base ? v : -1;
}

bool parseUnsigned(QByteArrayView text, int base, qint64 &value)
{
    if (text.isEmpty())
        return false;
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    qint64 result = 0;
    for (char c : text) {
        const int digit = digitValue(c, base);
        // The check keeps result*base+digit within the maximum: "9223372036854775807" passes,
        // while "9223372036854775808" fails at its last digit.
        if (digit < 0 || result > (kMax - digit) / base)
            return false;
        result = result * base + digit;
    }
    value = result;
    return true;
}
} // namespace

bool parseDecimal64(QByteArrayView text, qint64 &value)
{
    return parseUnsigned(text, 10, value);
}

bool parseHex64(QByteArrayView text, qint64 &value)
{
    return parseUnsigned(text, 16, value);
}
