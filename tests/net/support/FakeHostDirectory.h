/*
 * Answers row updates, queries and removals from tables held in memory. LoopbackServer::service
 * passes a packet to handle, which reads the request behind the message id, appends it to a public
 * log and then changes or looks up the table it names. Updates and queries are answered to their
 * sender; a removal gets no answer. A request that cannot be read is dropped before it is logged.
 * The logs and tables are public, so a test can check what arrived or put rows in place itself.
 */
#pragma once
// A host directory server on loopback for the directory client's tests: one
// table per game type in memory, row ids from 1 on, a row update answered
// with the row's id (kIdDirectoryRowId), a query answered with the table
// (kIdDatabaseQueryReply) or kIdDatabaseUnknownTable. Reply rows put the
// server's own columns first: four of its own, the client's cells, and one
// text column of its own ahead of the comment, as the client reads them.
//
// Threads: `service` on the test's thread; the peer has its own network thread.

#include <map>
#include <string>
#include <vector>

#include "net/peer/BitStream.h"
#include "net/peer/DatabaseClient.h"
#include "net/peer/Peer.h"
#include "net/support/LoopbackServer.h"
#include "net/reach/HostDirectoryClient.h"

namespace engine::test {

class FakeHostDirectory : public LoopbackServer {
public:
    // owner is the connection whose update made the row; an update without a row id is matched
    // against it. cells is keyed by column name, and replyTable fills in for a column without an
    // entry.
    struct Row {
        uint32_t rowId = 0;
        net::SystemAddress owner;
        std::map<std::string, net::DatabaseCell> cells;
    };


    // In order of arrival. Nothing here empties the logs, so a test that counts must allow for
    // earlier requests.
    std::vector<net::DatabaseUpdateRequest> updates;
    std::vector<net::DatabaseQueryRequest> queries;
    std::vector<net::DatabaseRemoveRequest> removals;
    std::vector<net::SystemAddress> connected;
    // An update or a removal creates the table it names; a query does not.
    std::map<std::string, std::vector<Row>> tables;


    void sendTo(const net::SystemAddress& target, const net::BitStream& message) {
        peer_.send(&message, net::kHighPriority, net::kReliableOrdered, 0, target, false);
    }

    // The reply rows of a table, as the client reads them.
    static net::DatabaseTable replyTable(const std::vector<Row>& rows) {
        // Cells belong to columns by position, so both loops must push in the same order: 0 to 3
        // are the server's own, 4 to 10 the client's names 0 to 6, 11 is directoryText and 12 the
        // client's name 7.
        net::DatabaseTable table;
        const char* const own[] = {"rowId", "address", "port", "lastSeen"};
        for (const char* name : own) table.columns.push_back({name, net::DatabaseCellKind::numeric});
        for (int32_t i = 0; i < 7; ++i) table.columns.push_back({net::HostDirectoryClient::kColumnNames[i], {}});
        table.columns.push_back({"directoryText", net::DatabaseCellKind::text});
        table.columns.push_back({net::HostDirectoryClient::kColumnNames[7], {}});
        for (const Row& row : rows) {
            net::DatabaseRow out;
            out.rowId = row.rowId;
            out.cells.push_back({net::DatabaseCellKind::numeric, double(row.rowId), {}});
            out.cells.push_back({net::DatabaseCellKind::text, 0, row.owner.toString(false)});
            out.cells.push_back({net::DatabaseCellKind::numeric, double(row.owner.port), {}});
            out.cells.push_back({net::DatabaseCellKind::numeric, 0, {}});
            // The first four cells are already pushed. A cell the row lacks is still pushed, as
            // "listed" or as a default cell, because leaving it out would shift the cells after
            // it.
            for (size_t c = 4; c < table.columns.size(); ++c) {
                const auto found = row.cells.find(table.columns[c].name);
                out.cells.push_back(found != row.cells.end() ? found->second
                                    : c == static_cast<size_t>(net::HostDirectoryClient::kReplyDirectoryText)
                                        ? net::DatabaseCell{net::DatabaseCellKind::text, 0, "listed"}
                                        : net::DatabaseCell{});
            }
            table.rows.push_back(out);
        }
        return table;
    }

private:
    void handle(const net::Packet& packet) override {
        if (packet.length == 0) return;
        net::BitStream in(packet.data, packet.length, false);
        in.IgnoreBits(8);
        switch (packet.data[0]) {
            case net::kIdNewIncomingConnection: connected.push_back(packet.systemAddress); return;
            case net::kIdDatabaseUpdateRow: {
                net::DatabaseUpdateRequest request;
                if (!net::readDatabaseUpdate(in, &request)) return;
                updates.push_back(request);
                std::vector<Row>& rows = tables[request.table];
                Row* row = nullptr;
                // Without a row id the sender's address decides, so a second such update from one
                // connection changes its row instead of adding another.
                for (Row& r : rows)
                    if (request.hasRowId ? r.rowId == request.rowId : r.owner == packet.systemAddress) row = &r;
                // An id that matches no row ends here too, and the new row gets the next number,
                // not the id asked for. The pointer is taken after push_back, which may move the
                // rows.
                if (row == nullptr) {
                    rows.push_back(Row{nextRowId_++, packet.systemAddress, {}});
                    row = &rows.back();
                }
                // Columns the update does not name keep their cells.
                for (const net::DatabaseCellUpdate& cell : request.cells) row->cells[cell.column] = cell.cell;
                net::BitStream answer;
                net::HostDirectoryClient::writeRowId(answer, row->rowId);
                sendTo(packet.systemAddress, answer);
                return;
            }
            case net::kIdDatabaseQueryRequest: {
                net::DatabaseQueryRequest request;
                if (!net::readDatabaseQuery(in, &request)) return;
                queries.push_back(request);
                net::BitStream answer;
                // find, because operator[] would create the table and the unknown-table answer
                // would never be sent.
                const auto table = tables.find(request.table);
                if (table == tables.end()) {
                    answer.Write(net::kIdDatabaseUnknownTable);
                } else {
                    net::HostDirectoryClient::writeQueryReply(answer, replyTable(table->second));
                }
                sendTo(packet.systemAddress, answer);
                return;
            }
            case net::kIdDatabaseRemoveRow: {
                net::DatabaseRemoveRequest request;
                if (!net::readDatabaseRemove(in, &request)) return;
                removals.push_back(request);
                std::vector<Row>& rows = tables[request.table];
                for (size_t i = 0; i < rows.size(); ++i)
                    if (rows[i].rowId == request.rowId) rows.erase(rows.begin() + std::ptrdiff_t(i));
                return;
            }
            default: return;
        }
    }

    // Shared by the tables, so the first row of a second table does not start at 1 again.
    uint32_t nextRowId_ = 1;
};

}  // namespace engine::test
