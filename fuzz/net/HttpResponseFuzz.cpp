// A response as the request's callbacks see it: header lines, then body
// pieces, on a request without a transfer.
//
// Input: header lines (each up to and including '\n') until an empty line
// that no further status line follows (a redirect chain is several responses,
// each starting with "HTTP/"), then the body; each body piece is 1 to 64 bytes long, its length taken from
// its own first byte.
//
// Checks: the two header readings agree with the line they were given (an
// accepted length is the line's digits; an error status text lies in the
// last status line); an announced length never pre-sizes beyond 64 MiB; the
// stored header text is the lines in order, each followed by
// CRLF; the receive buffer holds exactly the pieces, in order, and its
// capacity is never below the bytes received.
//
// Seeds: status lines (200, 404 with a reason, 3xx, malformed), redirect
// chains ending in success and in errors, length lines in both cases, with
// blanks, too large, and bodies in several pieces.

#include <string>
#include <string_view>

#include "net/HttpHeaderParsing.h"
#include "net/HttpRequest.h"
#include "support/FuzzSeeds.h"

using namespace engine;

namespace {

// Lengths above this are left out, so that one input never sizes a buffer of gigabytes.
constexpr uint32_t kLargestPresizedLength = 1 << 20;
constexpr uint32_t kPresizeCap = 64u << 20;

// One response head as the tests' loopback server writes it.
std::string responseHead(int status, const char* reason, const char* extra, int length) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n" + extra;
    if (length >= 0) head += "Content-Length: " + std::to_string(length) + "\r\n";
    return head + "Connection: close\r\n\r\n";
}

#define FUZZ_CHECK(condition) \
    if (!(condition)) engine::fuzz::failCheck(#condition, __FILE__, __LINE__)

}  // namespace

void writeFuzzSeeds() {
    engine::fuzz::addSeed("ok-with-length", "HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n\x05hello\x06world!");
    engine::fuzz::addSeed("not-found", "HTTP/1.1 404 Not Found\r\nServer: x\r\n\r\n\x03" "abc");
    engine::fuzz::addSeed("redirect-then-error",
                          "HTTP/1.1 302 Found\r\nLocation: /b\r\n\r\nHTTP/1.1 500 Broken\r\n\r\n");
    engine::fuzz::addSeed("lower-case-length", "HTTP/1.1 200 OK\ncontent-length:   99 trailing\n\n\x10zzzzzzzzzzzzzzzz");
    engine::fuzz::addSeed("huge-length", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999\r\n\r\n");
    engine::fuzz::addSeed("no-blank", "HTTP/1.1\r\n\r\n");
    engine::fuzz::addSeed("signed-status", "HTTP/1.0 -500 x\r\n\r\n");
    engine::fuzz::addSeed("not-http", "ICY 200 OK\r\n\r\n");
    const std::string chainToMissing = responseHead(302, "Found", "Location: /b\r\n", 0) +
                                       responseHead(301, "Moved Permanently", "Location: /c\r\n", 0) +
                                       responseHead(404, "Not Found", "", 4) + "\x03gone";
    engine::fuzz::addSeed("chain-to-missing", chainToMissing);
    const std::string chainToFine =
        responseHead(307, "Temporary Redirect", "Location: /ok\r\n", 0) + responseHead(200, "OK", "", 2) + "\x01ok";
    engine::fuzz::addSeed("chain-to-fine", chainToFine);
    const std::string errorThenFine = responseHead(401, "Unauthorized", "", 0) + responseHead(200, "OK", "", -1);
    engine::fuzz::addSeed("error-then-fine", errorThenFine);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    net::HttpRequest* request = net::HttpRequest::createUnstarted("http://127.0.0.1/fuzz");
    std::string expectedHeaders;
    std::string lastStatusLine;
    size_t at = 0;
    while (at < input.size()) {
        size_t end = input.find('\n', at);
        end = end == std::string_view::npos ? input.size() : end + 1;
        const std::string_view line = input.substr(at, end - at);
        at = end;
        // The library passes the blank line on too; another response may follow it.
        if ((line == "\n" || line == "\r\n") && input.substr(at, 5) != "HTTP/") break;
        uint32_t length = 0;
        if (net::parseContentLengthLine(line.data(), line.size(), &length)) {
            FUZZ_CHECK(length <= 0x7FFFFFFFu);
            FUZZ_CHECK(line.find(std::to_string(length)) != std::string_view::npos || length == 0);
            if (length > kLargestPresizedLength) continue;
        }
        if (line.substr(0, 5) == "HTTP/") lastStatusLine = std::string(line);
        FUZZ_CHECK(net::HttpRequest::headerCallback(line.data(), line.size(), request) == line.size());
        FUZZ_CHECK(request->receiveCapacity() <= kPresizeCap);
        expectedHeaders.append(line);
        expectedHeaders += "\r\n";
    }
    FUZZ_CHECK(request->responseHeaders() == StdString(expectedHeaders.c_str(), expectedHeaders.size()));
    StdString status;
    if (net::parseErrorStatusLine(expectedHeaders.data(), expectedHeaders.size(), &status)) {
        FUZZ_CHECK(lastStatusLine.find(std::string_view(status.data(), status.size())) != std::string::npos);
        FUZZ_CHECK(request->error() != nullptr);
    }
    std::string body;
    while (at < input.size()) {
        const size_t piece = std::min<size_t>(1 + static_cast<uint8_t>(input[at]) % 64, input.size() - at);
        const std::string_view bytes = input.substr(at, piece);
        at += piece;
        FUZZ_CHECK(net::HttpRequest::writeCallback(bytes.data(), bytes.size(), request) == bytes.size());
        body.append(bytes);
        FUZZ_CHECK(request->receiveCapacity() >= request->sizeNoWait());
    }
    FUZZ_CHECK(request->sizeNoWait() == body.size());
    FUZZ_CHECK(body.empty() || std::string_view(reinterpret_cast<const char*>(request->dataNoWait()),
                                                 request->sizeNoWait()) == body);
    request->release();
    return 0;
}
