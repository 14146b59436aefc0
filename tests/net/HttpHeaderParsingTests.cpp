/*
 * Runs the header parsers and the container signature check over fixed texts, without a
 * connection. One parser takes a length out of a single header line, the other searches the
 * collected headers of a whole redirect chain for the status that counts. The texts are passed
 * with an explicit length, and the output is checked only where the parser reports success.
 */
#include "net/HttpHeaderParsing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "files/containers/ContainerFormat.h"
#include "loading/ContainerStreamDecoder.h"

namespace engine::test {
namespace {

// The name matches in any case but must be followed directly by the colon; blanks before the
// digits and text after them are ignored. The limit is the largest signed 32-bit value: 2147483647
// passes, and 2147483648 is refused although it would fit the uint32_t result.
TEST(HttpHeaderParsingTest, ContentLengthLines) {
    struct Row {
        const char* line;
        bool accepted;
        uint32_t length;
    } rows[] = {
        {"Content-Length: 1000\r\n", true, 1000},
        {"content-length:42\r\n", true, 42},
        {"CONTENT-LENGTH: \t7 trailing text\r\n", true, 7},
        {"Content-Length: 2147483647\r\n", true, 2147483647u},
        {"Content-Length: 2147483648\r\n", false, 0},
        {"Content-Length: 99999999999999999999999\r\n", false, 0},
        {"Content-Length: -5\r\n", false, 0},
        {"Content-Length: \r\n", false, 0},
        {"Content-Length 5\r\n", false, 0},
        {"Content-Lengths: 5\r\n", false, 0},
        {"X-Content-Length: 5\r\n", false, 0},
        {"Content-Length:", false, 0},
    };
    for (const Row& row : rows) {
        uint32_t length = 0;
        EXPECT_EQ(net::parseContentLengthLine(row.line, std::strlen(row.line), &length), row.accepted) << row.line;
        if (row.accepted) {
            EXPECT_EQ(length, row.length) << row.line;
        }
    }
}

// In "302 Found" followed by "500 Broken" the last status is 500, above 399, so its text is the
// error; "404" followed by "200" gives none. A status inside a header value does not count, nor
// does one after another protocol name or a lower-case "http".
TEST(HttpHeaderParsingTest, OnlyALastStatusLineAbove399IsAnError) {
    struct Row {
        const char* text;
        const char* error;  // null: no error
    } rows[] = {
        {"HTTP/1.1 404 Not Found\r\n\r\n", "404 Not Found"},
        {"HTTP/1.1 400\r\n", "400"},
        {"HTTP/2 503 Busy", "503 Busy"},
        {"HTTP/1.1 399 Odd\r\n", nullptr},
        // Redirect chains: each response starts with its status line; the last one decides.
        {"HTTP/1.1 200 OK\r\n\r\nHTTP/1.1 404 Not Found\r\n", "404 Not Found"},
        {"HTTP/1.1 302 Found\r\n\r\nHTTP/1.1 500 Broken\r\n", "500 Broken"},
        {"HTTP/1.1 302 Found\r\nLocation: /a\r\n\r\nHTTP/1.1 301 Moved\r\n\r\nHTTP/1.1 410 Gone\r\n\r\n",
         "410 Gone"},
        {"HTTP/1.1 404 Not Found\r\n\r\nHTTP/1.1 200 OK\r\n", nullptr},
        {"HTTP/1.1 302 Found\r\nX-Note: HTTP/1.1 404 inside a value\r\n\r\n", nullptr},
        {"HTTP/1.1 302 Found\r\n\r\nHTTP/1.1 404", "404"},
        {"HTTP/1.1 -500 x\r\n", nullptr},
        {"HTTP/1.1\r\n", nullptr},
        {"HTTP/1.1 abc\r\n", nullptr},
        {"ICY 404 x\r\n", nullptr},
        {"http/1.1 404 x\r\n", nullptr},
        {"", nullptr},
    };
    for (const Row& row : rows) {
        StdString text;
        const bool failed = net::parseErrorStatusLine(row.text, std::strlen(row.text), &text);
        EXPECT_EQ(failed, row.error != nullptr) << row.text;
        if (row.error != nullptr) {
            EXPECT_EQ(text, StdString(row.error)) << row.text;
        }
    }
}

TEST(HttpHeaderParsingTest, AContainerSignatureNeedsItsWholeTextAndItsEnd) {
    const char* signature = containers::kCurrentSignature;
    const size_t length = std::strlen(signature);
    // The extra byte is the terminating zero, which is part of what the check wants to see.
    std::vector<uint8_t> bytes(signature, signature + length + 1);
    bytes.push_back(0x42);
    EXPECT_TRUE(startsWithContainerSignature(bytes.data(), bytes.size()));
    // The shortest input that passes: text and zero, nothing behind them.
    EXPECT_TRUE(startsWithContainerSignature(bytes.data(), length + 1));
    EXPECT_FALSE(startsWithContainerSignature(bytes.data(), length)) << "cut before its end";
    // Overwrites the zero, so the text still matches but no longer ends where it should.
    bytes[length] = 'x';
    EXPECT_FALSE(startsWithContainerSignature(bytes.data(), bytes.size()));
    for (const char* other : {containers::kLegacyCompressedSignature, containers::kLegacyStoredSignature,
                              containers::kIndexedSignature}) {
        EXPECT_TRUE(startsWithContainerSignature(reinterpret_cast<const uint8_t*>(other), std::strlen(other) + 1));
    }
    EXPECT_FALSE(startsWithContainerSignature(nullptr, 0));
}

}  // namespace
}  // namespace engine::test
