#include "RemoteCallInterpreter.h"

#include "AppInfo.h"
#include "FDServer.h"
#include "MemoryBudget.h"
#include "ServerRegistration.h"
#include "WireCodec.h"

#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <mutex>

using namespace Wire;

namespace {
const QString KeyRequired = QStringLiteral("Connection key required");
const QString KeyRefused = QStringLiteral("Connection refused: the connection key does not match");
const QString ClassNotRegistered = QStringLiteral("Class not registered");
const QString TooManyConnections = QStringLiteral("Too many connections: every slot of this port is taken");
const QString ServerBusy = QStringLiteral("The server is busy receiving other large calls; try again later");
const QString NoMemoryForCall = QStringLiteral("The server has no memory left to receive this call now; try again later");

// What a large call costs while it is served, per byte of its payload: the
// payload itself, the values decoded from it (text as UTF-16, twice its UTF-8
// bytes at most) and a function's own copy of a text as it reads it.
constexpr std::int64_t DecodedCallCost = 5;

// Decoding a call that builds no more than a small call may cost takes no
// share; past it, everything it builds is drawn from its share, in steps.
constexpr std::int64_t FreeDecodeBytes = std::int64_t(RemoteCallInterpreter::SmallCallPayload) * DecodedCallCost;
constexpr std::int64_t DecodeStep = 1024 * 1024;

// Thrown while a call is decoded when what it builds finds no room in the budget.
struct NoRoomToDecode {};

// One call at a time decodes past what its arrival was charged with. What a
// call refused part way had built is handed back to the system before the
// next one grows: freed memory stays with its thread's heap until trimmed,
// and calls refused on many threads at once would otherwise keep several
// times the budget resident.
std::mutex g_growingDecode;

// What a call's values and records take once decoded, drawn from the call's
// share as they are built (a batch of null cells takes some ninety times its
// bytes): a call is charged by what it decodes to, not by its size.
class CallDecodeCharge final : public DecodeCharge {
public:
    CallDecodeCharge(MemoryShare& share, qsizetype payload) : m_share(share), m_used(payload) {}
    ~CallDecodeCharge() { done(); }
    CallDecodeCharge(const CallDecodeCharge&) = delete;
    CallDecodeCharge& operator=(const CallDecodeCharge&) = delete;
    void take(std::int64_t bytes) override
    {
        m_used += bytes;
        if (m_used <= std::max(m_share.held(), FreeDecodeBytes))
            return;
        if (!m_growing.owns_lock())
            m_growing.lock();
        // A batch of millions of cells takes the budget's lock a few hundred times, not once a cell.
        const std::int64_t step = std::max(DecodeStep, m_used / 8);
        if (!m_share.growTo(m_used + step) && !m_share.growTo(m_used)) {
            m_refused = true;
            throw NoRoomToDecode();
        }
    }
    // Decoding has ended (what a refused one built is gone by now).
    void done()
    {
        if (!m_growing.owns_lock())
            return;
        if (m_refused)
            MemoryBudget::giveBackFreedMemory();
        m_growing.unlock();
    }

private:
    MemoryShare& m_share;
    std::int64_t m_used;
    std::unique_lock<std::mutex> m_growing{g_growingDecode, std::defer_lock};
    bool m_refused = false;
};

// An error's text as it goes back. A name or another text a client sent may
// be megabytes long, and an answer that says no must not carry all of it:
// each run of more than EchoedRunChars characters without a space is cut,
// and the whole text at EchoedMessageChars, each cut marked with "…".
constexpr qsizetype EchoedRunChars = 200;
constexpr qsizetype EchoedMessageChars = 1000;

void endCut(QString& out)
{
    if (!out.isEmpty() && out.back().isHighSurrogate())
        out.chop(1);
    out += u'…';
}

QString echoed(const QString& message)
{
    if (message.size() <= EchoedRunChars)
        return message;
    QString out;
    out.reserve(std::min(message.size(), EchoedMessageChars) + 2);
    qsizetype run = 0;
    for (const QChar c : message) {
        if (out.size() >= EchoedMessageChars) {
            endCut(out);
            break;
        }
        run = c.isSpace() ? 0 : run + 1;
        if (run <= EchoedRunChars)
            out += c;
        else if (run == EchoedRunChars + 1)
            endCut(out);
    }
    return out;
}

void echoMessages(ApplyResult& a)
{
    for (FailedRecord& f : a.failed)
        f.message = echoed(f.message);
}

void echoMessages(TransactionResult& t)
{
    t.message = echoed(t.message);
    for (TransactionItemResult& it : t.items)
        echoMessages(it.apply);
}

// Bytes of the large calls being received by all connections together.
std::atomic<std::int64_t> g_callMemory{0};

bool reserveCallMemory(std::int64_t bytes, std::int64_t limit)
{
    std::int64_t used = g_callMemory.load();
    do {
        if (used + bytes > limit)
            return false;
    } while (!g_callMemory.compare_exchange_weak(used, used + bytes));
    return true;
}

// A result block built in place: header placeholder, status, body.
class Reply {
public:
    explicit Reply(std::uint8_t action, qsizetype reserve = 256) : m_action(action), m_reserve(reserve + HeaderSize + 1)
    {
        begin();
    }
    Writer w;
    QByteArray finish()
    {
        QByteArray& b = w.buffer();
        const auto len = std::uint32_t(b.size() - HeaderSize);
        if (len > MaxPayload)
            throw std::runtime_error("The result is too large for one data packet; narrow the query");
        qToLittleEndian(len, b.data() + 4);
        return w.take();
    }
    // The next block of the same result: finish() the previous one first.
    void begin()
    {
        w.buffer().reserve(m_reserve);
        w.u32(ResultSignature + m_action);
        w.u32(0);
        w.u8(std::uint8_t(Status::Ok));
    }

private:
    std::uint8_t m_action;
    qsizetype m_reserve;
};

QByteArray failure(std::uint8_t action, const QString& message, Status s = Status::Error)
{
    return frame(false, action, errorResult(echoed(message), s));
}
} // namespace

struct RemoteCallInterpreter::Impl {
    QString programFolder;
    QByteArray key;
    ServerLimits limits;
    BlockReader reader{PreKeyCallPayload};
    std::int64_t reserved = 0;   // this connection's share of the call budget
    MemoryShare callShare;       // the large call being received, with what decoding it builds
    MemoryShare resultShare;     // the rows of its answer past their first block
    QString refusedFor;          // why a large call was not taken
    QString refusal;        // why the connection was refused, while the key was not proven
    bool overCap = false;   // proved the key but every slot was taken
    std::function<bool()> stopCheck;
    std::function<bool()> admission;
    QByteArray challenge;
    bool authenticated = false;
    bool closed = false;
    bool registeredOnly = false;
    ObjectFactory objects;
    std::unique_ptr<ServerObject> server;
    Output output;
    QByteArray pending;  // reply bytes for feed() to return (no output set)

    ~Impl() { release(); }
    void release()
    {
        const bool large = callShare.held() + resultShare.held() >= MemoryBudget::LargeCallBytes;
        g_callMemory -= reserved;
        reserved = 0;
        callShare.release();
        resultShare.release();
        if (large)
            MemoryBudget::giveBackFreedMemory();
    }
    // A large call announced by its header takes its bytes from the budget
    // before they are read; false when the budget has no room.
    bool reserveForPending()
    {
        const std::uint32_t len = reader.pendingLength();
        if (len <= SmallCallPayload || reserved >= len)
            return true;
        if (!reserveCallMemory(len - reserved, limits.callMemoryBytes)) {
            refusedFor = ServerBusy;
            return false;
        }
        reserved = len;
        if (!callShare.growTo(std::int64_t(len) * DecodedCallCost)) {
            refusedFor = NoMemoryForCall;
            return false;
        }
        return true;
    }

    void send(const QByteArray& block)
    {
        if (output)
            output(block);
        else
            pending += block;
    }

    ServerObject& object()
    {
        if (!server) {
            if (registeredOnly && !serverClassAllowsSockets())
                throw std::runtime_error(ClassNotRegistered.toStdString());
            if (objects)
                server = objects();
            else
                server = std::make_unique<TFDServer>(programFolder, limits);
            server->setStopCheck(stopCheck);
        }
        return *server;
    }

    // One call; *close is set when the connection must end after the reply.
    QByteArray handle(const Block& b, bool* close);
    QByteArray handshake(const Block& b, bool* close);
    QByteArray call(const Block& b);
};

RemoteCallInterpreter::RemoteCallInterpreter(QString programFolder, QByteArray connectionKey, ServerLimits limits)
    : d(std::make_unique<Impl>())
{
    d->programFolder = std::move(programFolder);
    d->key = std::move(connectionKey);
    d->limits = std::move(limits);
    MemoryBudget::setLimit(d->limits.memoryBytes);
}

RemoteCallInterpreter::RemoteCallInterpreter(ObjectFactory objects, QByteArray connectionKey, ServerLimits limits)
    : d(std::make_unique<Impl>())
{
    d->objects = std::move(objects);
    d->key = std::move(connectionKey);
    d->limits = std::move(limits);
    MemoryBudget::setLimit(d->limits.memoryBytes);
}

RemoteCallInterpreter::~RemoteCallInterpreter() = default;

bool RemoteCallInterpreter::authenticated() const { return d->authenticated; }

bool RemoteCallInterpreter::receivingBlock() const { return d->reader.hasPartial(); }

QString RemoteCallInterpreter::refusedBeforeKey() const { return d->closed ? d->refusal : QString(); }

std::int64_t RemoteCallInterpreter::unreadCallBytes() const
{
    if (!d->closed || !d->authenticated)
        return 0;
    return std::min<std::int64_t>(d->reader.missingCallBytes(), std::int64_t(HeaderSize) + MaxPayload);
}

void RemoteCallInterpreter::setAdmission(std::function<bool()> admit) { d->admission = std::move(admit); }

void RemoteCallInterpreter::setStopCheck(std::function<bool()> check)
{
    d->stopCheck = std::move(check);
    if (d->server)
        d->server->setStopCheck(d->stopCheck);
}

std::int64_t RemoteCallInterpreter::callMemoryInUse() { return g_callMemory.load(); }

void RemoteCallInterpreter::setOutput(Output output) { d->output = std::move(output); }

void RemoteCallInterpreter::setRegisteredOnly(bool on) { d->registeredOnly = on; }

QByteArray RemoteCallInterpreter::feed(const QByteArray& bytes, bool* closeConnection)
{
    bool close = false;
    if (d->closed) {
        *closeConnection = true;
        return {};
    }
    std::uint8_t action = 0;
    try {
        d->reader.append(bytes);
        Block b;
        // A block whose header is bad is answered under action 0.
        while (!close && (action = 0, d->reader.next(&b))) {
            action = b.action;
            if (!b.isCall)
                throw WireError();
            {
                const MemoryShare::Scope rows(&d->resultShare);
                d->send(d->handle(b, &close));
            }
            MemoryBudget::releaseValues();
            // The call is answered: its bytes are gone.
            b.payload.clear();
            d->release();
        }
        if (!close && !d->reserveForPending()) {
            d->send(failure(d->reader.pendingAction(), d->refusedFor, Status::Refused));
            close = true;
        }
    } catch (const WireError&) {
        d->send(failure(action, InvalidDataPacket));
        d->refusal = InvalidDataPacket;
        close = true;
    } catch (const NoRoomToDecode&) {
        // As a large call that finds no room while it arrives.
        d->send(failure(action, NoMemoryForCall, Status::Refused));
        close = true;
    }
    if (close) {
        d->closed = true;
        d->server.reset();
        d->release();
        if (d->authenticated || d->overCap)
            d->refusal.clear();
    }
    if (closeConnection)
        *closeConnection = close;
    return std::exchange(d->pending, QByteArray());
}

QByteArray RemoteCallInterpreter::Impl::handle(const Block& b, bool* close)
{
    switch (Action(b.action)) {
    case Action::Hello:
    case Action::Authenticate:
        return handshake(b, close);
    case Action::CreateObject:
    case Action::ProviderNames:
    case Action::Open:
    case Action::Execute:
    case Action::ApplyUpdates:
    case Action::ApplyInTransaction:
    case Action::IsQuery:
        if (!authenticated) {
            *close = true;
            refusal = KeyRequired;
            return failure(b.action, KeyRequired, Status::Refused);
        }
        return call(b);
    }
    throw WireError();
}

QByteArray RemoteCallInterpreter::Impl::handshake(const Block& b, bool* close)
{
    Reader r(b.payload);
    if (Action(b.action) == Action::Hello) {
        const std::uint16_t version = r.u16();
        r.expectEnd();
        if (version != ProtocolVersion) {
            *close = true;
            refusal = QStringLiteral("Unsupported protocol version %1").arg(version);
            return failure(b.action, refusal, Status::Refused);
        }
        challenge = randomBytes(ChallengeSize);
        Reply reply(b.action, 64);
        reply.w.u16(ProtocolVersion);
        reply.w.bytes(challenge);
        return reply.finish();
    }
    const QByteArray nonce = r.bytes();
    const QByteArray proof = r.bytes();
    r.expectEnd();
    // One attempt per challenge; an empty key on the server admits nobody.
    const QByteArray c = std::exchange(challenge, QByteArray());
    if (c.isEmpty() || key.isEmpty() || nonce.size() != ChallengeSize
        || !constantTimeEquals(proof, clientProof(key, c, nonce))) {
        *close = true;
        refusal = c.isEmpty() ? KeyRequired : KeyRefused;
        return failure(b.action, refusal, Status::Refused);
    }
    if (admission && !admission()) {
        overCap = true;
        *close = true;
        return failure(b.action, TooManyConnections, Status::Refused);
    }
    authenticated = true;
    // Only now may calls be large.
    reader.setCap(MaxCallPayload);
    Reply reply(b.action, 64);
    reply.w.bytes(serverProof(key, c, nonce));
    return reply.finish();
}

QByteArray RemoteCallInterpreter::Impl::call(const Block& b)
{
    Reader r(b.payload);
    CallDecodeCharge charge(callShare, b.payload.size());
    r.setCharge(&charge);
    // Decode first: a malformed payload is a WireError and ends the connection;
    // a failure of the call itself is an Error result and the connection goes on.
    switch (Action(b.action)) {
    case Action::CreateObject: {
        const QString progId = r.string();
        const QString classId = r.string();
        r.expectEnd();
        if (progId.compare(HubInfo::ProgId, Qt::CaseInsensitive) != 0
            || (!classId.isEmpty() && classId.compare(HubInfo::ClassId, Qt::CaseInsensitive) != 0))
            return failure(b.action, ClassNotRegistered);
        try {
            object();
        } catch (const std::exception& e) {
            return failure(b.action, QString::fromUtf8(e.what()));
        }
        return Reply(b.action, 0).finish();
    }
    case Action::ProviderNames: {
        r.expectEnd();
        const QStringList names = objects ? object().providerList() : TFDServer::providerNames();
        Reply reply(b.action, 256);
        reply.w.u32(std::uint32_t(names.size()));
        for (const auto& n : names)
            reply.w.string(n);
        return reply.finish();
    }
    case Action::Open: {
        const QString provider = r.string();
        const QString text = r.string();
        const auto params = readParams(r);
        r.expectEnd();
        charge.done();
        // A large row set leaves block by block. Without an output the blocks
        // wait in memory, so their total keeps the one-block cap there.
        const qsizetype pendingBefore = pending.size();
        try {
            Reply reply(b.action, RowBlockBytes + 64 * 1024);
            object().open(reply.w, provider, text, params, [&](Writer&) {
                const QByteArray block = reply.finish();
                if (!output && std::uint64_t(pending.size() - pendingBefore + block.size()) > MaxPayload)
                    throw std::runtime_error("The result is too large; narrow the query");
                send(block);
                reply.begin();
            });
            return reply.finish();
        } catch (const std::exception& e) {
            // Blocks already sent end with this Error block; blocks still held are dropped.
            pending.truncate(pendingBefore);
            return failure(b.action, QString::fromUtf8(e.what()));
        }
    }
    case Action::Execute: {
        const QString provider = r.string();
        const QString text = r.string();
        const auto params = readParams(r);
        r.expectEnd();
        charge.done();
        try {
            const std::int64_t n = object().execute(provider, text, params);
            Reply reply(b.action, 16);
            reply.w.i64(n);
            return reply.finish();
        } catch (const std::exception& e) {
            return failure(b.action, QString::fromUtf8(e.what()));
        }
    }
    case Action::ApplyUpdates: {
        const QString provider = r.string();
        const std::int32_t maxErrors = r.i32();
        const UpdateBatch batch = readBatch(r);
        r.expectEnd();
        charge.done();
        try {
            ApplyResult res = object().applyUpdates(provider, maxErrors, batch);
            echoMessages(res);
            Reply reply(b.action, 64 + 16 * res.newKeys.size());
            writeApplyResult(reply.w, res);
            return reply.finish();
        } catch (const std::exception& e) {
            return failure(b.action, QString::fromUtf8(e.what()));
        }
    }
    case Action::ApplyInTransaction: {
        const auto items = readTransactionItems(r);
        const QString attemptId = readAttemptId(r);
        r.expectEnd();
        charge.done();
        try {
            TransactionResult res = attemptId.isEmpty() ? object().applyInTransaction(items)
                                                        : object().applyAttempt(items, attemptId);
            echoMessages(res);
            Reply reply(b.action, 256);
            writeTransactionResult(reply.w, res);
            return reply.finish();
        } catch (const std::exception& e) {
            return failure(b.action, QString::fromUtf8(e.what()));
        }
    }
    case Action::IsQuery: {
        const QString provider = r.string();
        const QString text = r.string();
        r.expectEnd();
        try {
            const bool query = object().isQuery(provider, text);
            Reply reply(b.action, 16);
            reply.w.u8(query ? 1 : 0);
            return reply.finish();
        } catch (const std::exception& e) {
            return failure(b.action, QString::fromUtf8(e.what()));
        }
    }
    default:
        throw WireError();
    }
}
