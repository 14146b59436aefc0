/*
 * Registers a running host as a row at a directory server and fetches lists of other hosts, over
 * two peers: the session manager's for rows, its own for queries. Work that finds no connection
 * keeps its arguments in fields, starts connecting and sets a pending flag; handlePacket resumes
 * it once the directory accepts. update sends changed rows again after an interval, drains the own
 * peer and stops it when idle. Both paths share directoryAddress_ and gameType_, so a change by
 * one is seen by the other. The static writers at the end build messages that handlePacket reads.
 */
#include "net/reach/HostDirectoryClient.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/log/Report.h"
#include "net/reach/ReachSources.h"
#include "net/session/NetSessionManager.h"
#include "net/sockets/AddressHelpers.h"
#include "objects/entities/MessageDescriptor.h"
#include "objects/model/GlobalManagerTable.h"

namespace engine::net {

namespace {

// Nothing leaves the machine for the default host unless a project sets it.
constexpr const char kDefaultDirectoryHost[] = "directory.invalid";
constexpr uint32_t kCloseNoticeMs = 200;
constexpr uint32_t kIdleShutdownNoticeMs = 50;
constexpr uint32_t kResetShutdownNoticeMs = 100;
// The largest text of a directory notice that goes to the log.
constexpr uint32_t kMaxNoticeBytes = 4096;

// Indexes of the registered row's cells. kCellKinds, kColumnNames and the two arrays in
// updateRegistrationCells are matched to them by position, so a new or moved cell must change in
// all of them together.
enum Cell : int32_t { kNat, kName, kPlayers, kLimit, kPassword, kAddresses, kPort, kComment };
constexpr DatabaseCellKind kCellKinds[HostDirectoryClient::kCellCount] = {
    DatabaseCellKind::numeric, DatabaseCellKind::text,    DatabaseCellKind::numeric, DatabaseCellKind::numeric,
    DatabaseCellKind::numeric, DatabaseCellKind::binary,  DatabaseCellKind::numeric, DatabaseCellKind::text,
};

void report(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats into a fixed buffer, so a message longer than 511 characters is cut. The file and line
// passed on are those of this helper, not of its caller.
void report(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    reportError(text, 0, __FILE__, __LINE__, kReportError, 0);
}

// A directory's double as the int32 it stands for: truncated, NaN as 0, the ends clamped.
int32_t truncateToInt32(double value) {
    // NaN fails both comparisons below and would reach the cast, which is undefined for a value an
    // int32 cannot hold; the clamps keep large values from it too. In range, 3.9 gives 3 and -3.9
    // gives -3.
    if (std::isnan(value)) return 0;
    if (value <= -2147483648.0) return INT32_MIN;
    if (value >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(value);
}

// A cell of another kind reads as 0, so a caller cannot tell it from a stored 0; readHostRow
// relies on this to treat both as a missing port.
int32_t numberOf(const DatabaseCell& cell) {
    return cell.kind == DatabaseCellKind::numeric ? truncateToInt32(cell.number) : 0;
}

}  // namespace

const char* const HostDirectoryClient::kColumnNames[kCellCount] = {
    "natEnabled", "gameName", "connectedPlayers", "playerLimit", "passwordProtected", "addresses", "port", "comment",
};

// The directory address starts at 0, which means unresolved; resolveDirectory looks the host up on
// first use. The cells get their column names and kinds here, once, and later updates replace just
// their values.
HostDirectoryClient::HostDirectoryClient(const Settings& settings, MemoryLabel label, int32_t mode)
    : GlobalManagerBase(label, mode),
      settings_(settings),
      ownPeer_(std::make_unique<Peer>(settings.connectAttempts, settings.attemptIntervalMs)),
      registrationClient_(std::make_unique<DatabaseClient>()) {
    directoryAddress_ = SystemAddress{0, kDefaultDirectoryPort, 0xFFFF};
    cells_.resize(kCellCount);
    for (int32_t i = 0; i < kCellCount; ++i) {
        cells_[static_cast<size_t>(i)].column = kColumnNames[i];
        cells_[static_cast<size_t>(i)].cell.kind = kCellKinds[i];
    }
    // Starts the idle count now, so a peer made active before the first query is not stopped at
    // once by update.
    lastHostListRequestTime_ = calendarSeconds();
}

HostDirectoryClient::~HostDirectoryClient() { releasePeer(); }

void HostDirectoryClient::prepareForDestruction() { releasePeer(); }

// Runs from prepareForDestruction and again from the destructor, so it checks the state of the own
// peer instead of assuming it is running.
void HostDirectoryClient::releasePeer() {
    if (ownPeer_ != nullptr) {
        // queryClient_ is declared after ownPeer_ and so is destroyed before it; detaching first
        // keeps the peer from holding a pointer to a plugin that is gone.
        ownPeer_->detachPlugin(&queryClient_);
        if (ownPeer_->isActive()) ownPeer_->shutdown(0);
    }
    // Only while the session manager (and so its peer) is still there.
    NetSessionManager* manager = session();
    // The registration client joins the session's peer in registerHost, so it may never have been
    // attached, or may belong to another peer. Comparing the peers detaches it just where it is
    // attached.
    if (manager != nullptr && registrationClient_->peer() == &manager->peer())
        manager->peer().detachPlugin(registrationClient_.get());
    unregisterGlobalManager(this);
}

// Forgets the registration locally without telling the directory; removing the row there is the
// work of unregisterHost, which needs the row id cleared here.
void HostDirectoryClient::resetToDefaults() {
    GlobalManagerBase::resetToDefaults();
    if (ownPeer_->isActive()) ownPeer_->shutdown(kResetShutdownNoticeMs, 0);
    hostList_.clear();
    directoryAddress_ = SystemAddress{0, kDefaultDirectoryPort, 0xFFFF};
    gameType_.clear();
    gameName_.clear();
    comment_.clear();
    registrationPending_ = false;
    hostListPending_ = false;
    registered_ = false;
    dedicatedServer_ = false;
    rowId_ = kNoRowId;
    updateInterval_ = kDefaultUpdateInterval;
}

void HostDirectoryClient::logInfo(const char* format, ...) const {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The finished text goes through "%s" so that a percent sign in it, for example from a
    // formatted name, is not read as a format again. Without a session the line is dropped, while
    // logError falls back to the error report.
    if (NetSessionManager* manager = session()) manager->networkLogInfo("%s", text);
}

void HostDirectoryClient::logError(const char* format, ...) const {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (NetSessionManager* manager = session()) manager->networkLogError("%s", text);
    else reportError(text, 0, __FILE__, __LINE__, kReportError, 0);
}

// An override set through setSessionManager wins over the global manager. The result can be null,
// so callers check it before use.
NetSessionManager* HostDirectoryClient::session() const {
    return sessionOverride_ != nullptr ? sessionOverride_ : getNetSessionManager();
}

bool HostDirectoryClient::setDirectoryAddress(const char* text) {
    // Works on a copy, so a null or unresolvable text leaves the current directory address in
    // force.
    SystemAddress address = directoryAddress_;
    if (text == nullptr || !address.setBinaryAddress(text)) {
        report("The host directory address '%s' does not resolve", text != nullptr ? text : "");
        return false;
    }
    directoryAddress_ = address;
    return true;
}

// Looks up the default host just while the address is 0, so an address set by a project or by a
// redirect is kept. A failed lookup leaves 0, and the next call tries again.
bool HostDirectoryClient::resolveDirectory() {
    if (directoryAddress_.binaryAddress != 0) return true;
    setAddressFromHost(directoryAddress_, kDefaultDirectoryHost, "The host directory server's host does not resolve");
    return directoryAddress_.binaryAddress != 0;
}

// While the address is unresolved no sender counts as the directory, not even one whose own
// address is 0.
bool HostDirectoryClient::isDirectoryServer(const SystemAddress& sender) const {
    return directoryAddress_.binaryAddress != 0 && sender == directoryAddress_;
}

// Gets the own peer running and connecting; an active peer is kept as it is. The outcome arrives
// later as a packet. The codes -2, -3 and, for the session's peer, -5 mark failures found locally;
// handlePacket passes a packet id in the same place, which is never negative.
void HostDirectoryClient::startOwnPeer() {
    resolveDirectory();
    SocketDescriptor socket;
    if (!ownPeer_->isActive() && !ownPeer_->startup(1, 30, &socket, 1, -99999)) {
        report("The host directory client's peer did not start");
        broadcastNetworkMessage(messages::FailedToConnectToHostDirectoryMessage, true, -2);
    }
    ownPeer_->attachPlugin(&queryClient_);
    const std::string host = directoryAddress_.toString(false);
    // An unresolved directory has no address to ask.
    if (directoryAddress_.binaryAddress == 0 || !ownPeer_->connect(host.c_str(), directoryAddress_.port, nullptr, 0)) {
        report("Cannot connect to the host directory server at %s", directoryAddress_.toString().c_str());
        broadcastNetworkMessage(messages::FailedToConnectToHostDirectoryMessage, true, -3);
    }
}

void HostDirectoryClient::connectSessionPeer(NetSessionManager& manager) {
    const std::string host = directoryAddress_.toString(false);
    if (directoryAddress_.binaryAddress == 0 || !manager.peer().connect(host.c_str(), directoryAddress_.port, nullptr, 0)) {
        report("The session cannot connect to the host directory server at %s", directoryAddress_.toString().c_str());
        broadcastNetworkMessage(messages::FailedToConnectToHostDirectoryMessage, true, -5);
        return;
    }
    manager.networkLogInfo("Connecting to the host directory server at %s", directoryAddress_.toString().c_str());
    // Only a request that went out has an answer to wait for.
    registrationPending_ = true;
}

// True means a row can be sent now. On false the caller must stop: a connection attempt has been
// made, and if it went out, registrationPending_ makes handlePacket finish the registration when
// the directory accepts.
bool HostDirectoryClient::ensureSessionConnected(NetSessionManager& manager) {
    resolveDirectory();
    Peer& peer = manager.peer();
    if (peer.isActive() && peer.getConnectionState(directoryAddress_) == ConnectionState::connected) return true;
    connectSessionPeer(manager);
    return false;
}

// Compares the host's present state with the stored cells and rewrites them if one differs. The
// result tells whether there is something new to send; the cells then count as sent, so call it
// just when a send follows.
bool HostDirectoryClient::updateRegistrationCells(NetSessionManager& manager) {
    char addresses[kMaxLocalAddresses][kAddressTextSize];
    const int32_t count = getLocalAddresses(addresses);
    if (count == 0) report("This machine has no local address for the host directory");
    // One fixed slot of kAddressTextSize bytes per address; the explicit length keeps the zero
    // bytes inside the slots. readHostRow cuts the block at the same stride. With no local address
    // the block is empty, and readHostRow skips such a row.
    std::string block(reinterpret_cast<const char*>(addresses), static_cast<size_t>(count) * kAddressTextSize);

    // A host that is not dedicated also plays, so it adds itself to both counts: 3 connected
    // players with a limit of 7 are published as 4 of 8, but a dedicated server publishes 3 of 7.
    const int32_t extra = dedicatedServer_ ? 0 : 1;
    const int32_t numbers[kCellCount] = {
        manager.isNatEnabled() ? 1 : 0, 0, manager.getPlayerCount() + extra, manager.getMaxConnections() + extra,
        manager.hasIncomingPassword() ? 1 : 0, 0, manager.getListenPort(), 0,
    };
    const std::string* texts[kCellCount] = {nullptr, &gameName_, nullptr, nullptr, nullptr, &block, nullptr, &comment_};
    bool changed = false;
    for (int32_t i = 0; i < kCellCount && !changed; ++i) {
        const DatabaseCell& stored = cells_[static_cast<size_t>(i)].cell;
        if (kCellKinds[i] == DatabaseCellKind::numeric) changed = truncateToInt32(stored.number) != numbers[i];
        else changed = stored.bytes.empty() || stored.bytes != *texts[i];
    }
    if (!changed) return false;
    for (int32_t i = 0; i < kCellCount; ++i) {
        DatabaseCell& cell = cells_[static_cast<size_t>(i)].cell;
        // Resets the whole value, so nothing of the old one stays behind; the column name lies
        // outside the cell and survives.
        cell = DatabaseCell{};
        cell.kind = kCellKinds[i];
        if (kCellKinds[i] == DatabaseCellKind::numeric) cell.number = numbers[i];
        else cell.bytes = *texts[i];
    }
    return true;
}

void HostDirectoryClient::sendRow(NetSessionManager& manager, bool withRowId) {
    // Set before the send, so a failed one also starts the registration gap and the update
    // interval, and is not repeated on the next frame.
    lastRegistrationTime_ = calendarSeconds();
    if (!registrationClient_->updateRow(requestOptions_, gameType_, "", kDatabaseUpdateOrAdd, withRowId,
                                        withRowId ? rowId_ : 0, cells_, directoryAddress_, false))
        return;
    manager.networkLogDebug("Registered '%s'%s%s with %d of %d players: %s", gameName_.c_str(),
                            manager.hasIncomingPassword() ? " (password)" : "", manager.isNatEnabled() ? " (NAT)" : "",
                            truncateToInt32(cells_[kPlayers].cell.number), truncateToInt32(cells_[kLimit].cell.number),
                            comment_.c_str());
    // Means that a row went out, not that the directory took it; the confirmation is the row id
    // message in handlePacket.
    registered_ = true;
}

// Checks the request, stores it in the fields and sends the row, or leaves it to be resumed by
// handlePacket if the session's peer must connect first. A refusal by one of the three checks is
// broadcast with its own event code, but a call while one is pending or too soon after the last is
// ignored silently.
void HostDirectoryClient::registerHost(const std::string& gameType, const std::string& gameName,
                                       const std::string& comment) {
    if (registrationPending_) return;
    const int64_t now = calendarSeconds();
    // With a gap of 2 and a row sent at second 100, a call at 101 is ignored (99 < 100) and one at
    // 102 goes on.
    if (now - kRegistrationGapSeconds < lastRegistrationTime_) return;
    NetSessionManager* manager = session();
    if (gameType.empty()) {
        report("A host cannot register without a game type");
        broadcastNetworkMessage(messages::HostDirectoryEventMessage, true, kDirectoryNoGameType);
        return;
    }
    if (gameName.empty()) {
        report("A host cannot register without a game name");
        broadcastNetworkMessage(messages::HostDirectoryEventMessage, true, kDirectoryNoGameName);
        return;
    }
    if (manager == nullptr || manager->getListenPort() == 0) {
        report("A host can only register while its server is listening");
        broadcastNetworkMessage(messages::HostDirectoryEventMessage, true, kDirectoryNotListening);
        return;
    }
    // The arguments may be this client's own fields (a pending registration resumed).
    const std::string type = gameType, name = gameName, text = comment;
    gameType_ = type;
    gameName_ = name;
    comment_ = text;
    manager->peer().attachPlugin(registrationClient_.get());
    // The fields must be filled before this return, because the resumed call takes its arguments
    // from them.
    if (!ensureSessionConnected(*manager)) return;
    // The result is not needed: an explicit registration is sent even if no cell changed.
    updateRegistrationCells(*manager);
    sendRow(*manager, false);
}

void HostDirectoryClient::sendRegistrationIfChanged() {
    NetSessionManager* manager = session();
    // The order matters. updateRegistrationCells stores the new values as a side effect, so
    // running it before the connection is known to be up would make the next comparison find
    // nothing left to send.
    if (manager == nullptr || !ensureSessionConnected(*manager) || !updateRegistrationCells(*manager)) return;
    // Until the directory has numbered the row there is no id to name it by, so the row goes out
    // without one.
    const bool withRowId = rowId_ != kNoRowId;
    sendRow(*manager, withRowId);
    if (withRowId) manager->networkLogInfo("Sent the host directory row %u again", rowId_);
    else manager->networkLogInfo("Sent the host directory row again");
}

// Asks at once on a live connection; otherwise starts the own peer and leaves a flag that makes
// handlePacket call this again after the directory accepts. The hosts arrive later through
// onQueryReply.
void HostDirectoryClient::requestHostList(const std::string& gameType) {
    // Taken before the early returns, so repeated calls during a slow connection attempt keep
    // update from stopping the peer as idle.
    lastHostListRequestTime_ = calendarSeconds();
    if (hostListPending_) return;
    if (gameType.empty()) {
        report("A host list needs a game type");
        return;
    }
    gameType_ = std::string(gameType);
    resolveDirectory();
    if (ownPeer_->isActive() && ownPeer_->getConnectionState(directoryAddress_) == ConnectionState::connected) {
        queryClient_.queryTable(requestOptions_, gameType_, "", directoryAddress_, false);
        return;
    }
    startOwnPeer();
    hostListPending_ = true;
}

// The row is removed before the plugin is detached and the fields are cleared, because removeRow
// goes through that plugin and needs the row id and game type. Without a live connection the row
// is just forgotten here.
void HostDirectoryClient::unregisterHost() {
    if (NetSessionManager* manager = session()) {
        // A row the directory never numbered has nothing to remove.
        if (rowId_ != kNoRowId && registrationClient_->isAttached() &&
            manager->peer().getConnectionState(directoryAddress_) == ConnectionState::connected)
            registrationClient_->removeRow(gameType_, "", rowId_, directoryAddress_, false);
        if (manager->isServer()) manager->peer().detachPlugin(registrationClient_.get());
    }
    rowId_ = kNoRowId;
    gameType_.clear();
    gameName_.clear();
    comment_.clear();
    registered_ = false;
}

void HostDirectoryClient::onSessionDisconnect(NetSessionManager& manager) {
    // With an override or several managers, the end of a session this client does not register
    // through must not remove its row.
    if (session() != &manager) return;
    unregisterHost();
    closeOwnConnection();
}

// Leaves the peer object in place, so startOwnPeer can start it and attach the query plugin again.
void HostDirectoryClient::closeOwnConnection() {
    if (ownPeer_->isActive()) ownPeer_->shutdown(kCloseNoticeMs, 0);
    ownPeer_->detachPlugin(&queryClient_);
}

void HostDirectoryClient::clearRegistrationFlags() {
    registrationPending_ = false;
    registered_ = false;
}

void HostDirectoryClient::update() {
    if (ownPeer_ == nullptr) return;
    const int64_t now = calendarSeconds();
    // An interval of 0 or less turns the repeated sending off. With 10 and a row sent at second
    // 100, the check first passes at 111. If no cell changed, nothing is sent and the time stays,
    // so the next update compares again.
    if (updateInterval_ > 0 && registered_ && now - lastRegistrationTime_ > updateInterval_ && gameName_.size() >= 2 &&
        !registrationPending_)
        sendRegistrationIfChanged();
    if (!ownPeer_->isActive()) return;
    // With a limit of 20 and the last request at second 100, the peer still runs at 120 and stops
    // at 121. A registration, sent or pending, keeps it running.
    if (!registered_ && !registrationPending_ && now - lastHostListRequestTime_ > kOwnPeerIdleSeconds) {
        ownPeer_->shutdown(kIdleShutdownNoticeMs, 0);
        return;
    }
    while (Packet* packet = ownPeer_->receive()) {
        handlePacket(*packet);
        ownPeer_->deallocatePacket(packet);
        // Handling a packet can stop the peer: a redirect closes it and then tries to start it
        // again, which may fail. The packet is given back before this check, so none is left
        // behind.
        if (!ownPeer_->isActive()) break;
    }
}

// Takes packets from both peers: the own one through update, the session's through
// handleDirectoryPacket. Connection messages come first; the directory's data messages follow,
// after a check of the sender.
void HostDirectoryClient::handlePacket(Packet& packet) {
    // An empty packet has no id byte to read; the readers further on also rely on a length of at
    // least 1.
    if (packet.length == 0) return;
    const uint8_t id = packet.data[0];
    const std::string from = packet.systemAddress.toString();
    const bool fromDirectory = isDirectoryServer(packet.systemAddress);
    switch (id) {
        case kIdConnectionAccepted:
            logInfo("Connected to the host directory server %s", from.c_str());
            if (!fromDirectory) return;
            if (registrationPending_) {
                // Cleared before the call, since registerHost returns at once while it is set. The
                // same holds for hostListPending_ and requestHostList below.
                registrationPending_ = false;
                registerHost(gameType_, gameName_, comment_);
            }
            if (hostListPending_) {
                hostListPending_ = false;
                requestHostList(gameType_);
            }
            return;
        case kIdConnectionAttemptFailed:
            report("Could not connect to the host directory server %s", from.c_str());
            broadcastNetworkMessage(messages::FailedToConnectToHostDirectoryMessage, true, id);
            clearRegistrationFlags();
            return;
        case kIdAlreadyConnected:
            logError("Already connected to the host directory server %s", from.c_str());
            broadcastNetworkMessage(messages::FailedToConnectToHostDirectoryMessage, true, id);
            hostListPending_ = false;
            return;
        case kIdDisconnectionNotification:
            logInfo("The host directory server %s closed the connection", from.c_str());
            broadcastNetworkMessage(messages::DisconnectedFromServerMessage, true, id);
            hostListPending_ = false;
            return;
        case kIdConnectionLost: {
            NetSessionManager* manager = session();
            if (manager != nullptr && manager->isServer()) {
                logInfo("Lost the host directory server %s; registering again", from.c_str());
                // With the connection gone, the call below normally just connects again and sets
                // registrationPending_; the acceptance then resumes in registerHost, which sends
                // the row whether or not it changed.
                clearRegistrationFlags();
                sendRegistrationIfChanged();
            } else {
                report("Lost the connection to the host directory server %s", from.c_str());
                broadcastNetworkMessage(messages::DisconnectedFromServerMessage, true, id);
                hostListPending_ = false;
            }
            return;
        }
        case kIdConnectionBanned:
            report("The host directory server %s bans this machine", from.c_str());
            broadcastNetworkMessage(messages::FailedToConnectToHostDirectoryMessage, true, id);
            return;
        default: break;
    }
    const bool directoryMessage = id == kIdDatabaseQueryReply || id == kIdDatabaseUnknownTable ||
                                  id == kIdDatabaseIncorrectPassword || id == kIdDirectoryRowId ||
                                  id == kIdDirectoryRedirect || id == kIdDirectoryNotice;
    if (!directoryMessage) {
        logError("Unexpected message %u from %s at the host directory client", id, from.c_str());
        return;
    }
    if (!fromDirectory) {
        logError("Message %u from %s, which is not the host directory server, was dropped", id, from.c_str());
        return;
    }
    switch (id) {
        case kIdDatabaseQueryReply: onQueryReply(packet); return;
        case kIdDatabaseUnknownTable: report("The host directory has no table for the game type '%s'", gameType_.c_str()); return;
        case kIdDatabaseIncorrectPassword: report("The host directory refused the password"); return;
        case kIdDirectoryRowId: {
            // Reads the packet's bytes in place, without a copy, so the stream must not outlive
            // the packet. The 8 skipped bits are the id byte.
            BitStream in(packet.data, packet.length, false);
            in.IgnoreBits(8);
            uint32_t rowId = 0;
            if (!in.Read(rowId)) {
                logError("A short row id message from %s was dropped", from.c_str());
                return;
            }
            logInfo("The host directory gave this host row %u", rowId);
            // Stored before the broadcast, so a listener that asks for the row id gets the new
            // one. Later sends and the removal name the row by it.
            rowId_ = rowId;
            broadcastNetworkMessage(messages::HostDirectoryEventMessage, true, kDirectoryRegistered);
            return;
        }
        case kIdDirectoryRedirect: onRedirect(packet); return;
        case kIdDirectoryNotice: onNotice(packet); return;
        default: return;
    }
}

// Checks everything a host cannot do without before moving any text, so a skipped row leaves the
// entry untouched. Reply cells do not sit at the registered positions: the NAT cell goes from 0 to
// 4 and the port from 6 to 10, but the comment from 7 to 12, as the directory's text lies between
// them.
bool HostDirectoryClient::readHostRow(DatabaseRow& row, const std::string& gameType, HostListEntry* entry) {
    if (row.cells.size() < static_cast<size_t>(kReplyCellCount)) {
        report("Host directory row %u has %u cells, fewer than %d; skipped", row.rowId,
               static_cast<unsigned>(row.cells.size()), static_cast<int>(kReplyCellCount));
        return false;
    }
    DatabaseCell& name = row.cells[kReplyName];
    const DatabaseCell& block = row.cells[kReplyAddresses];
    const DatabaseCell& port = row.cells[kReplyPort];
    DatabaseCell& comment = row.cells[kReplyComment];
    // Names the first lacking value for the report. Wrong kinds count as lacking, and so does a
    // port of 0. An empty game name or comment is accepted, but an empty address block is not.
    const char* missing = name.kind != DatabaseCellKind::text ? "game name"
                          : block.kind != DatabaseCellKind::binary || block.bytes.empty() ? "addresses"
                          : numberOf(port) == 0                                           ? "port"
                          : comment.kind != DatabaseCellKind::text                        ? "comment"
                                                                                          : nullptr;
    if (missing != nullptr) {
        report("Host directory row %u has no %s; skipped", row.rowId, missing);
        return false;
    }
    entry->natEnabled = numberOf(row.cells[kReplyNat]);
    entry->gameType = gameType;
    entry->gameName = std::move(name.bytes);
    entry->connectedPlayers = numberOf(row.cells[kReplyPlayers]);
    entry->playerLimit = numberOf(row.cells[kReplyLimit]);
    entry->port = numberOf(port);
    entry->passwordProtected = numberOf(row.cells[kReplyPassword]) != 0;
    DatabaseCell& directoryText = row.cells[kReplyDirectoryText];
    // Optional, unlike the texts above: a row without it is kept with the entry's default.
    if (directoryText.kind == DatabaseCellKind::text) entry->directoryText = std::move(directoryText.bytes);
    entry->comment = std::move(comment.bytes);
    // A block that does not divide into whole slots cannot be cut reliably, and the loop below
    // would read past its end. The host stays in the list without addresses.
    if (block.bytes.size() % kAddressTextSize != 0) {
        report("Host directory row %u has an address block of %u bytes, not a multiple of %d; its addresses are left out",
               row.rowId, static_cast<unsigned>(block.bytes.size()), kAddressTextSize);
        return true;
    }
    for (size_t at = 0; at < block.bytes.size(); at += kAddressTextSize) {
        const char* slot = block.bytes.data() + at;
        // The first empty slot ends the list: of three slots with the second empty, one address is
        // taken.
        if (slot[0] == 0) break;
        // The bound keeps a slot that is filled to its last byte, with no terminating zero, from
        // running into the next one.
        entry->addresses.emplace_back(slot, strnlen(slot, kAddressTextSize));
    }
    return true;
}

// All or nothing for damage: a row that cannot be read drops the hosts already collected, since
// the position of what follows is unknown. A readable row that lacks a value costs just that host.
bool HostDirectoryClient::readHostList(const uint8_t* data, uint32_t length, const std::string& gameType,
                                       std::vector<HostListEntry>* hosts) {
    hosts->clear();
    DatabaseTableReader reader(data, length);
    std::vector<DatabaseColumn> columns;
    bool readable = reader.readColumns(&columns);
    if (readable) hosts->reserve(reader.rowsLeft());
    // One row record for the whole reply: its cells' storage is reused.
    DatabaseRow row;
    while (readable && reader.rowsLeft() > 0) {
        readable = reader.readRow(&row);
        if (!readable) break;
        hosts->emplace_back();
        // The entry is built in place at the end of the list and taken off again if the row is
        // skipped, which keeps the table's order.
        if (!readHostRow(row, gameType, &hosts->back())) hosts->pop_back();
    }
    if (!readable) {
        hosts->clear();
        report("An unreadable host list was dropped");
    }
    return readable;
}

void HostDirectoryClient::onQueryReply(const Packet& packet) {
    // Skips the id byte. An unreadable reply leaves the list empty, and the event below is
    // broadcast all the same, so a listener may find no hosts.
    readHostList(packet.data + 1, packet.length - 1, gameType_, &hostList_);
    broadcastNetworkMessage(messages::HostDirectoryEventMessage, true, kDirectoryHostListArrived);
}

void HostDirectoryClient::onRedirect(const Packet& packet) {
    BitStream in(packet.data, packet.length, false);
    in.IgnoreBits(8);
    SystemAddress directory, facilitator;
    // Both addresses are read before anything changes, so a short message leaves the present
    // directory in use.
    if (!readSystemAddress(in, &directory) || !readSystemAddress(in, &facilitator)) {
        logError("A short redirect from %s was dropped", packet.systemAddress.toString().c_str());
        return;
    }
    NetSessionManager* manager = session();
    // Kept because directoryAddress_ is about to be replaced, while the old connection must still
    // be closed by its address.
    const SystemAddress previous = directoryAddress_;
    if (manager != nullptr) {
        manager->switchFacilitator(facilitator);
        manager->setPreviousDirectoryAddress(previous);
    }
    // Must precede the calls below: they connect to whatever directoryAddress_ holds at that
    // moment.
    directoryAddress_ = directory;
    clearRegistrationFlags();
    if (manager != nullptr && manager->isServer()) {
        manager->peer().closeConnection(previous, true, 0);
        logInfo("The host directory moved to %s; registering there", directory.toString().c_str());
        sendRegistrationIfChanged();
    } else {
        logInfo("The host directory moved to %s; asking there", directory.toString().c_str());
        closeOwnConnection();
        requestHostList(gameType_);
    }
}

void HostDirectoryClient::onNotice(const Packet& packet) {
    BitStream in(packet.data, packet.length, false);
    in.IgnoreBits(8);
    uint32_t length = 0;
    // The claimed length is compared with the bytes really left before any storage is sized by it.
    // In a 10 byte packet the id and the length take 5, so 5 is the largest accepted.
    if (!in.Read(length) || length > in.GetNumberOfUnreadBits() / 8u) {
        logError("A directory notice from %s whose length does not fit it was dropped",
                 packet.systemAddress.toString().c_str());
        return;
    }
    if (length == 0) return;
    // A longer notice is cut rather than refused; the bytes past the limit are left unread.
    std::string text(length > kMaxNoticeBytes ? kMaxNoticeBytes : length, '\0');
    in.Read(text.data(), static_cast<uint32_t>(text.size()));
    reportError(("Host directory: " + text).c_str(), 0, __FILE__, __LINE__, kReportLogMessage, 0);
}

// Written as handlePacket reads it: the id, then the 32 bit row number.
void HostDirectoryClient::writeRowId(BitStream& out, uint32_t rowId) {
    out.Write(kIdDirectoryRowId);
    out.Write(rowId);
}

// The order must match onRedirect, which reads the directory first and the facilitator second;
// swapped, both would still read without an error.
void HostDirectoryClient::writeRedirect(BitStream& out, const SystemAddress& directory,
                                        const SystemAddress& facilitator) {
    out.Write(kIdDirectoryRedirect);
    writeSystemAddress(out, directory);
    writeSystemAddress(out, facilitator);
}

// The length goes ahead of the raw bytes, with no terminating zero: "ok" takes 1 byte of id, 4 of
// length and 2 of text. onNotice ignores a length of 0.
void HostDirectoryClient::writeNotice(BitStream& out, const std::string& text) {
    out.Write(kIdDirectoryNotice);
    out.Write(static_cast<uint32_t>(text.size()));
    if (!text.empty()) out.Write(text.data(), static_cast<uint32_t>(text.size()));
}

// The table follows the id directly, which is why onQueryReply hands readHostList the packet from
// its second byte on.
void HostDirectoryClient::writeQueryReply(BitStream& out, const DatabaseTable& table) {
    out.Write(kIdDatabaseQueryReply);
    writeDatabaseTable(out, table);
}

}  // namespace engine::net
