#pragma once
// The plainest client of memberhub's wire, for the benchmarks: a blocking
// POSIX socket, the key handshake, a call block out and its result blocks
// in, no Qt object on the way. It stands for what any reader of the wire must
// do at least, so the figures through memberhub are not those of the desk's
// own data sets.
#include "WireCodec.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

class BenchWireClient {
public:
    BenchWireClient(std::uint16_t port, const QByteArray& key)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            throw std::runtime_error("cannot connect to memberhub");
        int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        Wire::Writer hello;
        hello.u16(Wire::ProtocolVersion);
        const std::vector<char> h = call(Wire::Action::Hello, hello.buffer());
        Wire::Reader hr(QByteArray::fromRawData(h.data() + 1, qsizetype(h.size()) - 1));
        hr.u16();
        const QByteArray challenge = hr.bytes();
        QByteArray nonce(Wire::ChallengeSize, '\0');
        std::mt19937 random(std::random_device{}());
        for (auto& c : nonce)
            c = char(random());
        Wire::Writer auth;
        auth.bytes(nonce);
        auth.bytes(Wire::clientProof(key, challenge, nonce));
        call(Wire::Action::Authenticate, auth.buffer());
    }
    ~BenchWireClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    BenchWireClient(const BenchWireClient&) = delete;
    BenchWireClient& operator=(const BenchWireClient&) = delete;

    void send(Wire::Action action, const QByteArray& payload)
    {
        const QByteArray b = Wire::frame(true, std::uint8_t(action), payload);
        sendRaw(b.constData(), b.size());
    }
    void sendRaw(const char* p, qsizetype n)
    {
        while (n > 0) {
            const ssize_t k = ::send(m_fd, p, std::size_t(n), MSG_NOSIGNAL);
            if (k <= 0)
                throw std::runtime_error("the connection broke while sending");
            p += k;
            n -= k;
        }
    }
    // The payload of the next result block (status byte first).
    const std::vector<char>& nextBlock()
    {
        char header[Wire::HeaderSize];
        readExactly(header, Wire::HeaderSize);
        std::uint32_t len;
        std::memcpy(&len, header + 4, 4);
        m_block.resize(len);
        readExactly(m_block.data(), len);
        return m_block;
    }
    // One call whose result is one block; throws unless its status is Ok.
    std::vector<char> call(Wire::Action action, const QByteArray& payload)
    {
        send(action, payload);
        std::vector<char> b = nextBlock();
        if (b.empty() || b[0] != 0)
            throw std::runtime_error("call failed: " + message(b));
        return b;
    }
    static std::string message(const std::vector<char>& b)
    {
        return b.size() > 5 ? std::string(b.data() + 5, b.size() - 5) : std::string();
    }

private:
    void readExactly(char* p, std::size_t n)
    {
        while (n > 0) {
            const ssize_t k = ::recv(m_fd, p, n, 0);
            if (k <= 0)
                throw std::runtime_error("the connection closed");
            p += k;
            n -= std::size_t(k);
        }
    }

    int m_fd = -1;
    std::vector<char> m_block;
};

// Every value of a row set read off the wire into a checksum, the way a
// plain C reader takes a cell: numbers whole, text and binary by length and
// their first and last byte. Returns the rows read.
class WireRowChecksum {
public:
    // Reads the result blocks of an Open call until its row set ends.
    std::uint64_t readAll(BenchWireClient& c)
    {
        bool first = true;
        for (;;) {
            const std::vector<char>& b = c.nextBlock();
            const char* p = b.data();
            const char* end = p + b.size();
            if (b.empty() || *p++ != 0)
                throw std::runtime_error("the fetch failed: " + BenchWireClient::message(b));
            if (first) {
                p = skipFields(p);
                first = false;
            }
            std::uint32_t rows = u32(p);
            p += 4;
            for (std::uint32_t r = 0; r < rows; ++r)
                for (std::uint32_t col = 0; col < m_columns; ++col)
                    p = value(p);
            m_rows += rows;
            if (p >= end)
                throw std::runtime_error("a row block ran past its end");
            if (*p != 2)
                return m_rows;
        }
    }
    std::uint64_t sum() const { return m_sum; }

private:
    static std::uint32_t u32(const char* p)
    {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    const char* skipFields(const char* p)
    {
        m_columns = u32(p);
        p += 4;
        for (std::uint32_t i = 0; i < m_columns; ++i) {
            p += 4 + u32(p);      // name
            p += 1 + 4 + 1;       // type, width, flags
            p += 4 + u32(p);      // origin table
            p += 4 + u32(p);      // origin column
        }
        return p;
    }
    const char* value(const char* p)
    {
        const std::uint8_t tag = std::uint8_t(*p++);
        switch (tag) {
        case Wire::TagNull:
            return p;
        case Wire::TagInt:
        case Wire::TagDouble:
        case Wire::TagCurrency: {
            std::uint64_t v;
            std::memcpy(&v, p, 8);
            m_sum += v;
            return p + 8;
        }
        case Wire::TagText:
        case Wire::TagBlob: {
            const std::uint32_t n = u32(p);
            p += 4;
            m_sum += n;
            if (n)
                m_sum += std::uint8_t(p[0]) + std::uint8_t(p[n - 1]);
            return p + n;
        }
        case Wire::TagDateTime: {
            std::uint64_t v;
            std::memcpy(&v, p, 8);
            m_sum += v;
            return p + 9;
        }
        case Wire::TagBool:
            m_sum += std::uint8_t(*p);
            return p + 1;
        default:
            throw std::runtime_error("unknown value tag");
        }
    }

    std::uint32_t m_columns = 0;
    std::uint64_t m_rows = 0;
    std::uint64_t m_sum = 0;
};
