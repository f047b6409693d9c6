/*
 * Splits 8-bit text into tokens, one for each call of scanToken(). A call skips blanks and
 * comments, picks a scanner by the token's first character, then trims the delivered range and
 * looks up keywords. The helpers take the current position and the end of the range and return the
 * position after what they consumed. No state survives a call, so the returned pointer is all a
 * caller needs to go on.
 */
#include "Common/TokenScanner.h"

#include <cstring>

namespace
{

bool isBlank(char c)
{
    // A zero byte counts as blank, so with an explicit length the scan passes over embedded zeros
    // instead of stopping there.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0';
}

bool isLineEnd(char c)
{
    return c == '\r' || c == '\n' || c == '\0';
}

// ASCII only: bytes of 128 and above belong to no class.
bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(const char *a, const char *b, int n)
{
    // Reads n characters from both texts, so the caller must have checked that each is that long.
    for (int i = 0; i < n; ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// Tried in this order; the first that matches wins. ">=" is deliberately
// absent: it scans as ">" followed by "=". All are two characters long and
// none holds a letter, so case never matters.
constexpr char multiCharOperators[][3] = {
    "++",
    "--",
    "==",
    "!=",
    "+=",
    "-=",
    "/=",
    "*=",
    "|=",
    "&=",
    "^=",
    "<>",
    "=>",
    "<=",
    "->",
    "##",
    "||",
    "&&",
    "<<",
    ">>",
    "::",
    "\\\"",
};

// Runs at compile time. An entry of one character would also fit the array type, but its second
// place would be the closing zero and the scan would compare text with that.
constexpr bool allTwoCharacters()
{
    for (const auto &op : multiCharOperators) {
        if (op[0] == '\0' || op[1] == '\0')
            return false;
    }
    return true;
}
static_assert(allTwoCharacters(), "the operator scan compares two characters");

const char punctuation[] = "?:~^@;.,()[]#%+-*/'<>=!?&|{}";

bool isPunctuation(char c)
{
    // std::strchr() also finds the terminating zero of the set, so a zero byte has to be ruled out
    // first.
    return c != '\0' && std::strchr(punctuation, c) != nullptr;
}

// Skips blanks and comments; returns null when the scan ends inside or right
// after them (no token left).
const char *skipBlanksAndComments(const char *p, const char *end)
{
    for (;;) {
        while (p < end && isBlank(*p))
            ++p;
        // A comment needs two characters to open. A single one left over, even "/", goes out as a
        // token.
        if (end - p < 2 || p[0] != '/')
            return p < end ? p : nullptr;
        if (p[1] == '/') {
            p += 2;
            while (p < end && !isLineEnd(*p))
                ++p;
            while (p < end && isLineEnd(*p))
                ++p;
            if (p >= end)
                return nullptr;
            continue;
        }
        if (p[1] == '*') {
            const char *q = p + 2;
            while (q + 1 < end && !(q[0] == '*' && q[1] == '/'))
                ++q;
            if (q + 1 >= end)
                return nullptr;
            p = q + 2;
            continue;
        }
        return p;
    }
}

const char *scanString(const char *p, const char *end, int *kind)
{
    for (const char *q = p + 1; q < end; ++q) {
        // q - 1 is at least the opening quote, so the look-back stays in range.
        if (*q == '"' && q[-1] != '\\') {
            *kind = TokenString;
            return q + 1;
        }
    }
    *kind = TokenUnterminatedString;
    return end;
}

const char *scanNumber(const char *p, const char *end, int flags, int *kind)
{
    *kind = TokenInteger;
    while (p < end && isDigit(*p))
        ++p;
    // The end test must stand first, since the later ones read *p. With either flag set, "12.5"
    // comes out as "12", "." and "5"; without flags it is one real.
    if (p == end || (flags & (TokenStripQuotes | TokenStripHexPrefix))
        || (*p != '.' && *p != 'e' && *p != 'E'))
        return p;
    *kind = TokenReal;
    if (*p == '.') {
        ++p;
        while (p < end && isDigit(*p))
            ++p;
    }
    // Reached with or without a fraction, so "2e5" and "1.5e-3" are each one token. The sign is
    // taken only directly after the exponent letter.
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < end && (*p == '+' || *p == '-'))
            ++p;
        while (p < end && isDigit(*p))
            ++p;
    }
    return p;
}

const char *scanOperator(const char *p, const char *end, int *kind)
{
    if (end - p >= 2) {
        for (const char *op : multiCharOperators) {
            if (p[0] == op[0] && p[1] == op[1]) {
                *kind = TokenOperator;
                return p + 2;
            }
        }
    }
    *kind = isPunctuation(*p) ? TokenOperator : TokenNone;
    // Moves on by one character even when it belongs to no kind, so a caller's loop cannot stall.
    // Such a character has kind TokenNone but a start that is not null, which tells it from the
    // end of the text.
    return p + 1;
}

} // namespace

const char *scanToken(const char *text, int length, const char **tokenStart, int *tokenLength, int *tokenKind,
    int flags, int keywordCount, const char *const *keywords, const int *keywordKinds)
{
    // The outputs are cleared before any early return, so a caller never sees values from the
    // previous token. Each of the three pointers may be null.
    if (tokenStart)
        *tokenStart = nullptr;
    if (tokenLength)
        *tokenLength = 0;
    if (tokenKind)
        *tokenKind = TokenNone;
    if (!text)
        return nullptr;

    const char *end = text + (length < 0 ? std::strlen(text) : size_t(length));
    const char *start = skipBlanksAndComments(text, end);
    if (!start)
        return nullptr;

    int kind = TokenNone;
    const char *after;
    const char c = *start;
    if (c == '"') {
        after = scanString(start, end, &kind);
    } else if (isLetter(c) || c == '_') {
        after = start + 1;
        while (after < end && (isLetter(*after) || isDigit(*after) || *after == '_'))
            ++after;
        kind = TokenIdentifier;
    } else if (c == '0' && end - start >= 2 && (start[1] == 'x' || start[1] == 'X')) {
        // This branch has to precede the one for digits, which would split "0x1F" into "0" and
        // "x1F". "0xg" gives the bad token "0x", and the next call starts at "g".
        after = start + 2;
        while (after < end && isHexDigit(*after))
            ++after;
        kind = after > start + 2 ? TokenHex : TokenBadHex;
    } else if (isDigit(c)) {
        after = scanNumber(start, end, flags, &kind);
    } else {
        after = scanOperator(start, end, &kind);
    }

    const char *deliveredStart = start;
    int deliveredLength = int(after - start);
    // Only the delivered range shrinks; the scan still resumes behind the closing quote. A
    // four-character token "ab" with its quotes is delivered with length 2, and an empty string
    // with length 0 and a start that is not null.
    if ((flags & TokenStripQuotes) && kind == TokenString) {
        deliveredStart += 1;
        deliveredLength -= 2;
    } else if ((flags & TokenStripHexPrefix) && kind == TokenHex) {
        deliveredStart += 2;
        deliveredLength -= 2;
    }

    if ((kind == TokenIdentifier || kind == TokenOperator) && keywordCount > 0 && keywords && keywordKinds) {
        for (int i = 0; i < keywordCount; ++i) {
            const char *word = keywords[i];
            // The lengths are compared first, which keeps equalsIgnoringCase() inside both texts
            // and stops a keyword from matching a mere prefix. The first match in the table wins.
            if (word && int(std::strlen(word)) == deliveredLength
                && equalsIgnoringCase(word, deliveredStart, deliveredLength)) {
                kind = keywordKinds[i];
                break;
            }
        }
    }

    if (tokenStart)
        *tokenStart = deliveredStart;
    if (tokenLength)
        *tokenLength = deliveredLength;
    if (tokenKind)
        *tokenKind = kind;
    // Text after the last token, even one blank, still yields a position; the next call then finds
    // no token and returns null.
    return after == end ? nullptr : after;
}
