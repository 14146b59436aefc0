#pragma once
// The lightweight-database client: a peer plugin that sends table requests to
// a database server the peer is connected to (query a whole table, update or
// add a row, remove a row). The server's replies reach the caller as ordinary
// packets: kIdDatabaseQueryReply followed by a table, kIdDatabaseUnknownTable
// and kIdDatabaseIncorrectPassword.
//
// Wire (after the id byte; numbers in network byte order):
//   text      uint32 length, then that many bytes (no terminator)
//   cell      uint8 kind (DatabaseCellKind), then by kind: nothing, a double,
//             a text, or a uint32 length and that many bytes
//   table     uint32 column count, per column a text name and a uint8 kind;
//             uint32 row count, per row a uint32 row id, a uint32 cell count
//             and the cells
//   query     options, text table, text password, uint32 0 (no column
//             subset), uint32 0 (no filters), uint32 0 (no row ids)
//   update    options, text table, text password, uint8 mode, bool has row
//             id, [uint32 row id], uint32 cell count, per cell a text column
//             name and the cell
//   remove    text table, text password, uint32 row id
//   options   uint16, bool (DatabaseRequestOptions)
// Every read checks the bits left before it sizes anything, so a count or a
// length larger than the packet fails the read instead of allocating.
//
// Threads: the caller's thread, as the peer's `receive`.

#include <cstdint>
#include <string>
#include <vector>

#include "net/peer/Peer.h"

namespace engine::net {

enum class DatabaseCellKind : uint8_t { empty = 0, numeric = 1, text = 2, binary = 3 };

struct DatabaseCell {
    DatabaseCellKind kind = DatabaseCellKind::empty;
    double number = 0.0;
    std::string bytes;  // text or binary
    bool operator==(const DatabaseCell&) const = default;
};

struct DatabaseCellUpdate {
    std::string column;
    DatabaseCell cell;
    bool operator==(const DatabaseCellUpdate&) const = default;
};

struct DatabaseColumn {
    std::string name;
    DatabaseCellKind kind = DatabaseCellKind::empty;
    bool operator==(const DatabaseColumn&) const = default;
};

struct DatabaseRow {
    uint32_t rowId = 0;
    std::vector<DatabaseCell> cells;
    bool operator==(const DatabaseRow&) const = default;
};

struct DatabaseTable {
    std::vector<DatabaseColumn> columns;
    std::vector<DatabaseRow> rows;
    bool operator==(const DatabaseTable&) const = default;
};

// The small record that goes ahead of a query's and a row update's arguments.
struct DatabaseRequestOptions {
    uint16_t version = 2;
    bool flag = false;
    bool operator==(const DatabaseRequestOptions&) const = default;
};

// Row update modes: 1 updates the row, or adds it when it does not exist.
constexpr uint8_t kDatabaseUpdateOrAdd = 1;

struct DatabaseQueryRequest {
    DatabaseRequestOptions options;
    std::string table;
    std::string password;
};

struct DatabaseUpdateRequest {
    DatabaseRequestOptions options;
    std::string table;
    std::string password;
    uint8_t mode = kDatabaseUpdateOrAdd;
    bool hasRowId = false;
    uint32_t rowId = 0;
    std::vector<DatabaseCellUpdate> cells;
};

struct DatabaseRemoveRequest {
    std::string table;
    std::string password;
    uint32_t rowId = 0;
};

void writeDatabaseTable(BitStream& out, const DatabaseTable& table);

// Reads a table from its bytes row by row: the columns and the row count
// first, then each row into a record of the caller's, whose storage is reused
// from row to row. Each read false when the bytes do not hold what it reads.
class DatabaseTableReader {
public:
    DatabaseTableReader(const uint8_t* data, size_t size) : at_(data), end_(data + size) {}
    bool readColumns(std::vector<DatabaseColumn>* columns);
    uint32_t rowsLeft() const { return rowsLeft_; }
    bool readRow(DatabaseRow* row);
    size_t bytesLeft() const { return static_cast<size_t>(end_ - at_); }

private:
    bool readByte(uint8_t* value);
    bool readWord(uint32_t* value);
    bool readNumber(double* value);
    bool readText(std::string* text);
    // A count whose records, each at least minBytes long, fit the bytes left.
    bool readCount(size_t minBytes, uint32_t* count);
    bool readCell(DatabaseCell* cell);

    const uint8_t* at_;
    const uint8_t* end_;
    uint32_t rowsLeft_ = 0;
};

// Reads a table from the stream's read position; false (the table left partly
// filled) when the bytes do not hold one.
bool readDatabaseTable(BitStream& in, DatabaseTable* table);

// Each request from its id byte on, and its reader past the id byte.
void writeDatabaseQuery(BitStream& out, const DatabaseQueryRequest& request);
void writeDatabaseUpdate(BitStream& out, const DatabaseUpdateRequest& request);
void writeDatabaseRemove(BitStream& out, const DatabaseRemoveRequest& request);
bool readDatabaseQuery(BitStream& in, DatabaseQueryRequest* request);
bool readDatabaseUpdate(BitStream& in, DatabaseUpdateRequest* request);
bool readDatabaseRemove(BitStream& in, DatabaseRemoveRequest* request);

class DatabaseClient : public PeerPlugin {
public:
    // Each false (reported) when not attached or the request cannot be sent.
    bool queryTable(const DatabaseRequestOptions& options, const std::string& table, const std::string& password,
                    const SystemAddress& server, bool broadcast);
    bool updateRow(const DatabaseRequestOptions& options, const std::string& table, const std::string& password,
                   uint8_t mode, bool hasRowId, uint32_t rowId, const std::vector<DatabaseCellUpdate>& cells,
                   const SystemAddress& server, bool broadcast);
    bool removeRow(const std::string& table, const std::string& password, uint32_t rowId, const SystemAddress& server,
                   bool broadcast);

    void onAttach(Peer& peer) override { peer_ = &peer; }
    void onDetach() override { peer_ = nullptr; }
    // The replies go on to the caller.
    bool onReceive(Packet&) override { return false; }
    bool isAttached() const { return peer_ != nullptr; }
    Peer* peer() const { return peer_; }

private:
    bool sendRequest(const BitStream& request, const SystemAddress& server, bool broadcast, const char* what);
    Peer* peer_ = nullptr;
};

}  // namespace engine::net
