#include "net/peer/DatabaseClient.h"

#include <cstdio>

#include "core/log/Report.h"

namespace engine::net {

namespace {

// The fewest bits each record takes on the wire, to bound counts by the bits left.
constexpr uint32_t kMinCellBits = 8;
constexpr uint32_t kMinColumnBits = 32 + 8;
constexpr uint32_t kMinRowBits = 32 + 32;
constexpr uint32_t kMinCellUpdateBits = 32 + kMinCellBits;

void writeText(BitStream& out, const std::string& text) {
    out.Write(static_cast<uint32_t>(text.size()));
    if (!text.empty()) out.Write(text.data(), static_cast<uint32_t>(text.size()));
}

bool readText(BitStream& in, std::string* text) {
    uint32_t length = 0;
    if (!in.Read(length) || length > in.GetNumberOfUnreadBits() / 8u) return false;
    text->resize(length);
    return length == 0 || in.Read(text->data(), length);
}

// A count whose records, each at least minBits long, fit the bits left.
bool readCount(BitStream& in, uint32_t minBits, uint32_t* count) {
    return in.Read(*count) && *count <= in.GetNumberOfUnreadBits() / minBits;
}

void writeCell(BitStream& out, const DatabaseCell& cell) {
    out.Write(static_cast<uint8_t>(cell.kind));
    switch (cell.kind) {
        case DatabaseCellKind::empty: return;
        case DatabaseCellKind::numeric: out.Write(cell.number); return;
        case DatabaseCellKind::text:
        case DatabaseCellKind::binary: writeText(out, cell.bytes); return;
    }
}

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

bool readDatabaseTable(BitStream& in, DatabaseTable* table) {
    table->columns.clear();
    table->rows.clear();
    uint32_t columns = 0;
    if (!readCount(in, kMinColumnBits, &columns)) return false;
    table->columns.resize(columns);
    for (DatabaseColumn& column : table->columns) {
        uint8_t kind = 0;
        if (!readText(in, &column.name) || !in.Read(kind) || kind > static_cast<uint8_t>(DatabaseCellKind::binary))
            return false;
        column.kind = static_cast<DatabaseCellKind>(kind);
    }
    uint32_t rows = 0;
    if (!readCount(in, kMinRowBits, &rows)) return false;
    table->rows.resize(rows);
    for (DatabaseRow& row : table->rows) {
        uint32_t cells = 0;
        if (!in.Read(row.rowId) || !readCount(in, kMinCellBits, &cells)) return false;
        row.cells.resize(cells);
        for (DatabaseCell& cell : row.cells)
            if (!readCell(in, &cell)) return false;
    }
    return true;
}

void writeDatabaseQuery(BitStream& out, const DatabaseQueryRequest& request) {
    out.Write(kIdDatabaseQueryRequest);
    writeOptions(out, request.options);
    writeText(out, request.table);
    writeText(out, request.password);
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
    if (request.hasRowId) out.Write(request.rowId);
    out.Write(static_cast<uint32_t>(request.cells.size()));
    for (const DatabaseCellUpdate& update : request.cells) {
        writeText(out, update.column);
        writeCell(out, update.cell);
    }
}

void writeDatabaseRemove(BitStream& out, const DatabaseRemoveRequest& request) {
    out.Write(kIdDatabaseRemoveRow);
    writeText(out, request.table);
    writeText(out, request.password);
    out.Write(request.rowId);
}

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

bool DatabaseClient::sendRequest(const BitStream& request, const SystemAddress& server, bool broadcast,
                                 const char* what) {
    if (peer_ == nullptr) {
        reportError("A database request was asked of a client that is not attached to a peer", 0, __FILE__, __LINE__,
                    kReportError, 0);
        return false;
    }
    if (!peer_->send(&request, kHighPriority, kReliableOrdered, 0, server, broadcast)) {
        char text[160];
        std::snprintf(text, sizeof text, "The database %s could not be sent to %s", what, server.toString().c_str());
        reportError(text, 0, __FILE__, __LINE__, kReportError, 0);
        return false;
    }
    return true;
}

bool DatabaseClient::queryTable(const DatabaseRequestOptions& options, const std::string& table,
                                const std::string& password, const SystemAddress& server, bool broadcast) {
    BitStream request;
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
