/*
 * Turns database requests and result tables into bytes and back, and sends the requests through a
 * peer. The DatabaseClient methods each build a local stream with the matching write function and
 * pass it to sendRequest, which reports failures. Requests are read straight from the bit stream,
 * while tables go through DatabaseTableReader, a byte cursor that can also hand out rows one at a
 * time. Both readers must keep to the field order and big-endian widths of the writers. Record
 * counts are checked against the data left before anything is resized.
 */
#include "net/peer/DatabaseClient.h"

#include <cstdio>
#include <cstring>

#include "core/log/Report.h"

namespace engine::net {

namespace {

// The fewest bits each record takes on the wire, to bound counts by the bits left.
constexpr uint32_t kMinCellBits = 8;
// An empty name's 32-bit length plus the kind byte. The table reader divides these minimums by 8,
// so they have to stay whole bytes, and no larger than the smallest record the writers produce, or
// valid input is refused.
constexpr uint32_t kMinColumnBits = 32 + 8;
// The row id and the cell count of a row without cells.
constexpr uint32_t kMinRowBits = 32 + 32;
// The length of an empty column name plus an empty cell.
constexpr uint32_t kMinCellUpdateBits = 32 + kMinCellBits;

// The length goes first as 32 bits, then the raw bytes without a terminator, so text and binary
// cells may hold zero bytes.
void writeText(BitStream& out, const std::string& text) {
    out.Write(static_cast<uint32_t>(text.size()));
    if (!text.empty()) out.Write(text.data(), static_cast<uint32_t>(text.size()));
}

bool readText(BitStream& in, std::string* text) {
    uint32_t length = 0;
    // The length is compared with the whole bytes left before the resize, so a corrupt length
    // fails here instead of causing a huge allocation.
    if (!in.Read(length) || length > in.GetNumberOfUnreadBits() / 8u) return false;
    text->resize(length);
    return length == 0 || in.Read(text->data(), length);
}

// A count whose records, each at least minBits long, fit the bits left.
bool readCount(BitStream& in, uint32_t minBits, uint32_t* count) {
    // The count is read first, so the bound uses only the bits after it. With 100 bits left and a
    // minimum of 40, at most 2 records pass. Dividing avoids the overflow that count * minBits
    // could have.
    return in.Read(*count) && *count <= in.GetNumberOfUnreadBits() / minBits;
}

void writeCell(BitStream& out, const DatabaseCell& cell) {
    // The kind byte decides what follows: nothing, an eight-byte number, or length-prefixed bytes.
    // An empty cell is therefore 8 bits, which kMinCellBits relies on.
    out.Write(static_cast<uint8_t>(cell.kind));
    switch (cell.kind) {
        case DatabaseCellKind::empty: return;
        case DatabaseCellKind::numeric: out.Write(cell.number); return;
        case DatabaseCellKind::text:
        case DatabaseCellKind::binary: writeText(out, cell.bytes); return;
    }
}

// Sets only the field that the kind uses; the other keeps its earlier value, so look at kind
// before reading either. An unknown kind fails, because the length of its payload cannot be known.
bool readCell(BitStream& in, DatabaseCell* cell) {
    uint8_t kind = 0;
    if (!in.Read(kind)) return false;
    switch (kind) {
        case static_cast<uint8_t>(DatabaseCellKind::empty): cell->kind = DatabaseCellKind::empty; return true;
        case static_cast<uint8_t>(DatabaseCellKind::numeric):
            cell->kind = DatabaseCellKind::numeric;
            return in.Read(cell->number);
        case static_cast<uint8_t>(DatabaseCellKind::text):
        case static_cast<uint8_t>(DatabaseCellKind::binary):
            cell->kind = static_cast<DatabaseCellKind>(kind);
            return readText(in, &cell->bytes);
        default: return false;
    }
}

void writeOptions(BitStream& out, const DatabaseRequestOptions& options) {
    out.Write(options.version);
    out.Write(options.flag);
}

bool readOptions(BitStream& in, DatabaseRequestOptions* options) {
    return in.Read(options->version) && in.Read(options->flag);
}

}  // namespace

// Columns come first, then the rows, each group behind its count. Each row carries its own cell
// count, which is not compared with the number of columns here or when reading. A table with one
// column named "a" and no rows takes 4 + 4 + 1 + 1 + 4 = 14 bytes.
void writeDatabaseTable(BitStream& out, const DatabaseTable& table) {
    out.Write(static_cast<uint32_t>(table.columns.size()));
    for (const DatabaseColumn& column : table.columns) {
        writeText(out, column.name);
        out.Write(static_cast<uint8_t>(column.kind));
    }
    out.Write(static_cast<uint32_t>(table.rows.size()));
    for (const DatabaseRow& row : table.rows) {
        out.Write(row.rowId);
        out.Write(static_cast<uint32_t>(row.cells.size()));
        for (const DatabaseCell& cell : row.cells) writeCell(out, cell);
    }
}

bool DatabaseTableReader::readByte(uint8_t* value) {
    if (at_ == end_) return false;
    *value = *at_++;
    return true;
}

// Most significant byte first, matching how BitStream writes a 32-bit value. When too few bytes
// are left the cursor stays where it was.
bool DatabaseTableReader::readWord(uint32_t* value) {
    if (bytesLeft() < 4) return false;
    *value = static_cast<uint32_t>(at_[0]) << 24 | static_cast<uint32_t>(at_[1]) << 16 |
             static_cast<uint32_t>(at_[2]) << 8 | at_[3];
    at_ += 4;
    return true;
}

bool DatabaseTableReader::readNumber(double* value) {
    if (bytesLeft() < 8) return false;
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = bits << 8 | at_[i];
    at_ += 8;
    // The bits are assembled as an integer and then copied, which gives the same double on hosts
    // of either byte order.
    std::memcpy(value, &bits, sizeof bits);
    return true;
}

bool DatabaseTableReader::readText(std::string* text) {
    uint32_t length = 0;
    // A length that is too large fails with the length word already consumed, so reading cannot
    // resume after a failure.
    if (!readWord(&length) || length > bytesLeft()) return false;
    text->assign(reinterpret_cast<const char*>(at_), length);
    at_ += length;
    return true;
}

// The same bound as for the bit stream, but in bytes: with 20 bytes left and a minimum of 5, a
// count of 4 passes and 5 fails.
bool DatabaseTableReader::readCount(size_t minBytes, uint32_t* count) {
    return readWord(count) && *count <= bytesLeft() / minBytes;
}

// Into a cell that may hold an earlier row's value: every field is set.
bool DatabaseTableReader::readCell(DatabaseCell* cell) {
    uint8_t kind = 0;
    if (!readByte(&kind)) return false;
    cell->number = 0.0;
    switch (kind) {
        case static_cast<uint8_t>(DatabaseCellKind::empty):
            cell->kind = DatabaseCellKind::empty;
            cell->bytes.clear();
            return true;
        case static_cast<uint8_t>(DatabaseCellKind::numeric):
            cell->kind = DatabaseCellKind::numeric;
            cell->bytes.clear();
            return readNumber(&cell->number);
        case static_cast<uint8_t>(DatabaseCellKind::text):
        case static_cast<uint8_t>(DatabaseCellKind::binary):
            cell->kind = static_cast<DatabaseCellKind>(kind);
            return readText(&cell->bytes);
        default: return false;
    }
}

bool DatabaseTableReader::readColumns(std::vector<DatabaseColumn>* columns) {
    columns->clear();
    // Cleared before parsing, so that if the columns fail, readRow finds no rows left over from an
    // earlier table.
    rowsLeft_ = 0;
    uint32_t count = 0;
    if (!readCount(kMinColumnBits / 8, &count)) return false;
    columns->resize(count);
    for (DatabaseColumn& column : *columns) {
        uint8_t kind = 0;
        // The range check relies on binary being the highest kind value; a kind added above it
        // would be refused here.
        if (!readText(&column.name) || !readByte(&kind) || kind > static_cast<uint8_t>(DatabaseCellKind::binary))
            return false;
        column.kind = static_cast<DatabaseCellKind>(kind);
    }
    // Leaves the cursor at the first row, so readColumns has to succeed before readRow is called.
    return readCount(kMinRowBits / 8, &rowsLeft_);
}

// Returns false both when no rows are left and when a row does not parse. A caller that must tell
// these apart checks rowsLeft first, as readDatabaseTable does by looping over a known number of
// rows. The row is counted as taken before it is read, even if it then fails.
bool DatabaseTableReader::readRow(DatabaseRow* row) {
    if (rowsLeft_ == 0) return false;
    --rowsLeft_;
    uint32_t cells = 0;
    if (!readWord(&row->rowId) || !readCount(kMinCellBits / 8, &cells)) return false;
    // Reusing one row object keeps its cells and their storage, which is why readCell resets each
    // field.
    row->cells.resize(cells);
    for (DatabaseCell& cell : row->cells)
        if (!readCell(&cell)) return false;
    return true;
}

// On failure the table keeps the columns and rows parsed so far, along with default rows after
// them, so its contents count only when the result is true.
bool readDatabaseTable(BitStream& in, DatabaseTable* table) {
    table->columns.clear();
    table->rows.clear();
    // The table's bytes from the read position; copied out first when it does not fall on a byte.
    std::vector<uint8_t> unaligned;
    const uint8_t* data = in.GetData() + in.GetReadOffset() / 8u;
    const size_t size = in.GetNumberOfUnreadBits() / 8u;
    if (in.GetReadOffset() % 8u != 0) {
        unaligned.resize(size);
        // This read moves the stream's offset past the copied bytes, so the skip at the end
        // applies only when the table was read in place.
        if (size > 0 && !in.ReadBits(unaligned.data(), static_cast<uint32_t>(size) * 8u, true)) return false;
        data = unaligned.data();
    }
    DatabaseTableReader reader(data, size);
    bool readable = reader.readColumns(&table->columns);
    // The row count was already bounded by the bytes left at 8 per row, so 80 bytes allow at most
    // 10 rows here.
    if (readable) table->rows.resize(reader.rowsLeft());
    for (size_t i = 0; readable && i < table->rows.size(); ++i) readable = reader.readRow(&table->rows[i]);
    // Moves the stream on by just the bytes the reader used, also after a failure: a 14-byte table
    // advances it by 112 bits, and data behind the table can still be read.
    if (unaligned.empty()) in.IgnoreBits(static_cast<uint32_t>(size - reader.bytesLeft()) * 8u);
    return readable;
}

void writeDatabaseQuery(BitStream& out, const DatabaseQueryRequest& request) {
    out.Write(kIdDatabaseQueryRequest);
    writeOptions(out, request.options);
    writeText(out, request.table);
    writeText(out, request.password);
    // Three zero counts, for columns, filters and row ids. They must be written even though they
    // are empty, since the reader expects all three.
    out.Write(uint32_t{0});
    out.Write(uint32_t{0});
    out.Write(uint32_t{0});
}

void writeDatabaseUpdate(BitStream& out, const DatabaseUpdateRequest& request) {
    out.Write(kIdDatabaseUpdateRow);
    writeOptions(out, request.options);
    writeText(out, request.table);
    writeText(out, request.password);
    out.Write(request.mode);
    out.Write(request.hasRowId);
    // The row id is on the wire only when the flag before it is set, so the reader has to test the
    // flag to know where the cell count begins.
    if (request.hasRowId) out.Write(request.rowId);
    out.Write(static_cast<uint32_t>(request.cells.size()));
    for (const DatabaseCellUpdate& update : request.cells) {
        writeText(out, update.column);
        writeCell(out, update.cell);
    }
}

// Unlike the other two requests, a removal carries no options.
void writeDatabaseRemove(BitStream& out, const DatabaseRemoveRequest& request) {
    out.Write(kIdDatabaseRemoveRow);
    writeText(out, request.table);
    writeText(out, request.password);
    out.Write(request.rowId);
}

// The stream must stand just past the message id, which the writers put first and none of the
// request readers consume. The && chain runs left to right and so follows the wire order;
// reordering its terms would misread the fields.
bool readDatabaseQuery(BitStream& in, DatabaseQueryRequest* request) {
    uint32_t columns = 0, filters = 0, rowIds = 0;
    // This client never sends a column subset, filters or row ids.
    return readOptions(in, &request->options) && readText(in, &request->table) && readText(in, &request->password) &&
           in.Read(columns) && in.Read(filters) && in.Read(rowIds) && columns == 0 && filters == 0 && rowIds == 0;
}

bool readDatabaseUpdate(BitStream& in, DatabaseUpdateRequest* request) {
    if (!readOptions(in, &request->options) || !readText(in, &request->table) || !readText(in, &request->password) ||
        !in.Read(request->mode) || !in.Read(request->hasRowId))
        return false;
    // Without the flag, request->rowId keeps whatever it held before.
    if (request->hasRowId && !in.Read(request->rowId)) return false;
    uint32_t count = 0;
    if (!readCount(in, kMinCellUpdateBits, &count)) return false;
    request->cells.resize(count);
    for (DatabaseCellUpdate& update : request->cells)
        if (!readText(in, &update.column) || !readCell(in, &update.cell)) return false;
    return true;
}

bool readDatabaseRemove(BitStream& in, DatabaseRemoveRequest* request) {
    return readText(in, &request->table) && readText(in, &request->password) && in.Read(request->rowId);
}

// True means that the peer took the request, not that the server has received or answered it. Both
// failures are reported here, so callers need not report them again; what only names the request
// in that text.
bool DatabaseClient::sendRequest(const BitStream& request, const SystemAddress& server, bool broadcast,
                                 const char* what) {
    if (peer_ == nullptr) {
        reportError("A database request was asked of a client that is not attached to a peer", 0, __FILE__, __LINE__,
                    kReportError, 0);
        return false;
    }
    if (!peer_->send(&request, kHighPriority, kReliableOrdered, 0, server, broadcast)) {
        char text[160];
        // Longer text is cut to fit the buffer and stays terminated.
        std::snprintf(text, sizeof text, "The database %s could not be sent to %s", what, server.toString().c_str());
        reportError(text, 0, __FILE__, __LINE__, kReportError, 0);
        return false;
    }
    return true;
}

bool DatabaseClient::queryTable(const DatabaseRequestOptions& options, const std::string& table,
                                const std::string& password, const SystemAddress& server, bool broadcast) {
    BitStream request;
    // The braces fill the request by position, so the order of its fields must match; two strings
    // swapped in the struct would still compile.
    writeDatabaseQuery(request, {options, table, password});
    return sendRequest(request, server, broadcast, "query");
}

bool DatabaseClient::updateRow(const DatabaseRequestOptions& options, const std::string& table,
                               const std::string& password, uint8_t mode, bool hasRowId, uint32_t rowId,
                               const std::vector<DatabaseCellUpdate>& cells, const SystemAddress& server,
                               bool broadcast) {
    BitStream request;
    writeDatabaseUpdate(request, {options, table, password, mode, hasRowId, rowId, cells});
    return sendRequest(request, server, broadcast, "row update");
}

bool DatabaseClient::removeRow(const std::string& table, const std::string& password, uint32_t rowId,
                               const SystemAddress& server, bool broadcast) {
    BitStream request;
    writeDatabaseRemove(request, {table, password, rowId});
    return sendRequest(request, server, broadcast, "row removal");
}

}  // namespace engine::net
