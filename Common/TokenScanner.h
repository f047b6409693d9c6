#pragma once

// A stateless lexer for text in C-like syntax: each call skips blanks and
// comments and reports the next token of an 8-bit text. The caller passes the
// position the previous call returned. The scanner never reads outside
// [text, text + length): skin.ini and imported contact lists are outside input.

enum TokenKind {
    TokenNone = 0, // end of text, or a character of no other kind
    TokenIdentifier = 1,
    TokenString = 2,
    TokenUnterminatedString = -2,
    TokenInteger = 3,
    TokenReal = 4,
    TokenHex = 5,
    TokenBadHex = -3, // "0x" without a digit after it
    TokenOperator = 6,
};

enum TokenFlag {
    TokenStripQuotes = 1, // a complete string comes without its quotes
    TokenStripHexPrefix = 2, // a hexadecimal number comes without its "0x"
    // With either flag set, numbers are never read as reals.
};

// Returns the position just after the token, or null when no token was found
// or when the token reaches the end of the range; in the second case the token
// is still delivered, so a caller uses a token whose start is not null before
// it stops. A negative length scans up to the terminating zero byte. With a
// keyword table, an identifier or operator equal to one of the texts (ignoring
// case) takes the matching kind; null texts are skipped.
const char *scanToken(const char *text, int length, const char **tokenStart, int *tokenLength, int *tokenKind,
    int flags = 0, int keywordCount = 0, const char *const *keywords = nullptr,
    const int *keywordKinds = nullptr);
