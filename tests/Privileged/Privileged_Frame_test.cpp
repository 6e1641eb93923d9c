// The frame codec of the privileged socket, over real socket pairs.
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Privileged/QRV_Framework_Privileged_Frame.h"
#include "support/BinaryPlist.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Status = QRV_Framework_Privileged_FrameStatus;

struct SocketPair {
    int a = -1, b = -1;
    SocketPair() {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) == 0) {
            a = sv[0];
            b = sv[1];
        }
    }
    ~SocketPair() {
        if (a >= 0) close(a);
        if (b >= 0) close(b);
    }
    void closeA() {
        close(a);
        a = -1;
    }
};

QByteArray frameBytes(const QVariant& value) {
    QByteArray payload;
    if (value.isValid()) payload = QRV_PropertyList::toData(value, QRV_PropertyList::Format::Binary);
    const std::uint32_t length = std::uint32_t(payload.size());
    return QByteArray(reinterpret_cast<const char*>(&length), 4) + payload;
}

bool writeRaw(int fd, const QByteArray& bytes) {
    return write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
}

// The binary property list of one data value of n bytes, written out by hand so that the 100 MiB case
// costs no serialisation: header, data object (4-byte length), a one-entry offset table and the trailer.
QByteArray handMadeDataPlist(quint32 n) {
    QByteArray out("bplist00");
    out.append(char(0x4F));
    out.append(char(0x12));
    for (int shift = 24; shift >= 0; shift -= 8) out.append(char((n >> shift) & 0xff));
    out.append(QByteArray(qsizetype(n), 'x'));
    const quint64 tableOffset = quint64(out.size());
    out.append(QByteArray::fromHex("00000008"));          // offset of object 0, 4 bytes wide
    out.append(QByteArray(6, '\0'));
    out.append(char(4));                                  // offset size
    out.append(char(1));                                  // object reference size
    auto be64 = [&](quint64 v) {
        for (int shift = 56; shift >= 0; shift -= 8) out.append(char((v >> shift) & 0xff));
    };
    be64(1);             // objects
    be64(0);             // top object
    be64(tableOffset);   // where the offset table is
    return out;
}

// The size of a data value whose binary form (as the writer makes it) is `size` bytes: the overhead is
// measured on a value large enough to need the same field widths.
qsizetype dataSizeForPayload(qsizetype size) {
    const qsizetype probe = 20000000;
    const qsizetype overhead = QRV_PropertyList::toData(QByteArray(probe, 'x'), QRV_PropertyList::Format::Binary).size() - probe;
    return size - overhead;
}

TEST(PrivilegedFrame, NilIsFourZeroBytesAndReadsBackAsNil) {
    SocketPair s;
    ASSERT_EQ(QRV_Framework_Privileged_WriteFrame(s.a, QVariant()), Status::Ok);
    char bytes[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    s.closeA();
    ASSERT_EQ(read(s.b, bytes, sizeof bytes), 4);
    EXPECT_EQ(QByteArray(bytes, 4), QByteArray(4, '\0'));

    SocketPair t;
    ASSERT_TRUE(writeRaw(t.a, QByteArray(4, '\0')));
    QVariant value = QStringLiteral("not nil");
    EXPECT_EQ(QRV_Framework_Privileged_ReadFrame(t.b, &value), Status::Ok);
    EXPECT_FALSE(value.isValid());
}

TEST(PrivilegedFrame, RoundTripsPropertyListsInHostOrderBinaryForm) {
    const QVariantMap request{{QStringLiteral("Command"), QStringLiteral("Save Data")},
                              {QStringLiteral("Data"), QByteArray("\x00\x01\xff", 3)},
                              {QStringLiteral("Nested"), QVariantList{qint64(5), true, QStringLiteral("ä")}}};
    const QVariant cases[] = {QStringLiteral("Running"), QVariant(request), QVariantMap()};
    for (const QVariant& value : cases) {
        SocketPair s;
        ASSERT_EQ(QRV_Framework_Privileged_WriteFrame(s.a, value), Status::Ok);
        char header[4];
        ASSERT_EQ(recv(s.b, header, 4, MSG_PEEK), 4);
        std::uint32_t length;
        std::memcpy(&length, header, 4);
        const QByteArray payload = QRV_PropertyList::toData(value, QRV_PropertyList::Format::Binary);
        EXPECT_EQ(length, std::uint32_t(payload.size()));
        QVariant back;
        ASSERT_EQ(QRV_Framework_Privileged_ReadFrame(s.b, &back), Status::Ok);
        EXPECT_TRUE(QRV::equal(back, value)) << qPrintable(QRV::description(back));
    }
    // The payload really is the binary form.
    SocketPair s;
    ASSERT_EQ(QRV_Framework_Privileged_WriteFrame(s.a, QStringLiteral("Running")), Status::Ok);
    char bytes[12];
    ASSERT_EQ(read(s.b, bytes, sizeof bytes), 12);
    EXPECT_EQ(QByteArray(bytes + 4, 8), QByteArray("bplist00"));
}

TEST(PrivilegedFrame, LengthLimitIsTestedBeforeAllocation) {
    struct Case {
        std::uint32_t length;
        Status expected;
    };
    const Case cases[] = {{104857600u, Status::TooLarge}, {0xffffffffu, Status::TooLarge}};
    for (const Case& c : cases) {
        SocketPair s;
        // Only the length word: a reader that allocated or waited for the payload would hang here.
        ASSERT_TRUE(writeRaw(s.a, QByteArray(reinterpret_cast<const char*>(&c.length), 4)));
        QVariant value;
        EXPECT_EQ(QRV_Framework_Privileged_ReadFrame(s.b, &value), c.expected) << c.length;
    }
}

TEST(PrivilegedFrame, LargestFrameIsAcceptedOneByteMoreIsRefusedByTheWriter) {
    {
        const QByteArray frame = handMadeDataPlist(104857599 - 50);
        ASSERT_EQ(frame.size(), 104857599);
        SocketPair s;
        std::thread writer([&] {
            const std::uint32_t length = std::uint32_t(frame.size());
            writeRaw(s.a, QByteArray(reinterpret_cast<const char*>(&length), 4));
            qsizetype done = 0;
            while (done < frame.size()) {
                const ssize_t n = write(s.a, frame.constData() + done, size_t(frame.size() - done));
                if (n <= 0) break;
                done += n;
            }
        });
        QVariant back;
        EXPECT_EQ(QRV_Framework_Privileged_ReadFrame(s.b, &back), Status::Ok);
        writer.join();
        EXPECT_EQ(back.toByteArray().size(), 104857599 - 50);
    }
    {
        SocketPair s;
        const QByteArray over(dataSizeForPayload(104857600), 'x');
        // The protocol form reports the refusal (the request fails) and the process goes on.
        EXPECT_FALSE(_QRV_Framework_Privileged_Send(s.a, over));
        // Nothing reached the socket: the peer is not made to read a frame it would have to refuse.
        ASSERT_EQ(QRV_Framework_Privileged_WriteFrame(s.a, QStringLiteral("after")), Status::Ok);
        QVariant next;
        ASSERT_EQ(QRV_Framework_Privileged_ReadFrame(s.b, &next), Status::Ok);
        EXPECT_EQ(next.toString(), QStringLiteral("after"));
    }
}

std::atomic<int> g_signals{0};
void countSignal(int) { g_signals.fetch_add(1); }

TEST(PrivilegedFrame, SplitAndInterruptedReadsReassembleTheFrame) {
    struct sigaction action {};
    action.sa_handler = countSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;   // no SA_RESTART: a blocked read really fails with EINTR
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

    const QVariantMap value{{QStringLiteral("Command"), QStringLiteral("Echo")},
                            {QStringLiteral("Text"), QString(300, QLatin1Char('z'))}};
    const QByteArray bytes = frameBytes(value);
    // Cut inside the length word, right after it, and several times inside the payload.
    const qsizetype cuts[] = {1, 3, 4, 5, 40, 200, bytes.size()};

    SocketPair s;
    QVariant back;
    Status status = Status::IOError;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        status = QRV_Framework_Privileged_ReadFrame(s.b, &back);
        done = true;
    });
    const pthread_t readerHandle = reader.native_handle();
    g_signals = 0;
    qsizetype sent = 0;
    for (const qsizetype cut : cuts) {
        usleep(20000);   // the reader is blocked in read() by now
        pthread_kill(readerHandle, SIGUSR1);
        usleep(5000);
        ASSERT_TRUE(writeRaw(s.a, bytes.mid(sent, cut - sent)));
        sent = cut;
    }
    reader.join();
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_TRUE(done);
    EXPECT_GE(g_signals.load(), 1);
    ASSERT_EQ(status, Status::Ok);
    EXPECT_TRUE(QRV::equal(back, value));
}

TEST(PrivilegedFrame, EndOfFileAndGarbageAreReported) {
    struct Case {
        const char* name;
        QByteArray bytes;
        Status expected;
    };
    std::uint32_t ten = 10;
    const QByteArray tenHeader(reinterpret_cast<const char*>(&ten), 4);
    const QByteArray xml = QRV_PropertyList::toData(QStringLiteral("Running"), QRV_PropertyList::Format::XML);
    const std::uint32_t xmlLength = std::uint32_t(xml.size());
    const QByteArray xmlFrame = QByteArray(reinterpret_cast<const char*>(&xmlLength), 4) + xml;
    const Case cases[] = {
        {"nothing", QByteArray(), Status::EndOfFile},
        {"half a length word", QByteArray(2, '\0'), Status::EndOfFile},
        {"payload cut short", tenHeader + "bplist", Status::EndOfFile},
        {"not a property list", tenHeader + "0123456789", Status::BadPayload},
        {"the XML form", xmlFrame, Status::BadPayload},
    };
    for (const Case& c : cases) {
        SocketPair s;
        ASSERT_TRUE(c.bytes.isEmpty() || writeRaw(s.a, c.bytes));
        s.closeA();
        QVariant value;
        EXPECT_EQ(QRV_Framework_Privileged_ReadFrame(s.b, &value), c.expected) << c.name;
    }
}

// A few kilobytes whose shared references expand to millions of objects must not cost the reader
// minutes and gigabytes: a frame holds at most QRV_Framework_Privileged_MaxFrameObjects objects expanded.
TEST(PrivilegedFrame, SharedReferencesAreBoundedFarBelowWhatFilesMayHold) {
    const std::uint32_t limit = std::uint32_t(QRV_Framework_Privileged_MaxFrameObjects);
    static_assert(QRV_Framework_Privileged_MaxFrameObjects * 50 <
                  QRV_PropertyList::DefaultMaxExpandedObjects);
    // A top array that refers to one empty array n times: n + 1 objects expanded.
    auto flat = [](std::uint32_t n) { return BinaryPlistOfArrays({std::vector<uint32_t>(n, 1), {}}, 0); };
    struct Case {
        const char* name;
        QByteArray payload;
        Status expected;
    };
    const Case cases[] = {
        {"at the bound", flat(limit - 1), Status::Ok},
        {"one over the bound", flat(limit), Status::BadPayload},
        {"about four million from a few hundred bytes", BinaryPlistDoubling(22), Status::BadPayload},
    };
    for (const Case& c : cases) {
        SocketPair s;
        const std::uint32_t length = std::uint32_t(c.payload.size());
        // The frame is larger than the socket holds: written while it is read.
        std::thread writer(
            [&] { writeRaw(s.a, QByteArray(reinterpret_cast<const char*>(&length), 4) + c.payload); });
        QVariant value;
        EXPECT_EQ(QRV_Framework_Privileged_ReadFrame(s.b, &value), c.expected) << c.name;
        writer.join();
        if (c.expected == Status::Ok) {
            EXPECT_EQ(value.toList().size(), qsizetype(limit - 1)) << c.name;
        }
    }

    // The writer never sends what the reader would refuse: nothing reaches the peer.
    SocketPair s;
    EXPECT_EQ(QRV_Framework_Privileged_WriteFrame(s.a, QVariantList(qsizetype(limit), QVariantList{})),
              Status::TooLarge);
    fcntl(s.b, F_SETFL, O_NONBLOCK);
    char byte = 0;
    EXPECT_EQ(read(s.b, &byte, 1), -1);
    EXPECT_EQ(errno, EAGAIN);
    std::thread reader([&] {
        QVariant back;
        fcntl(s.b, F_SETFL, 0);
        EXPECT_EQ(QRV_Framework_Privileged_ReadFrame(s.b, &back), Status::Ok);
        EXPECT_EQ(back.toList().size(), qsizetype(limit - 1));
    });
    EXPECT_EQ(QRV_Framework_Privileged_WriteFrame(s.a, QVariantList(qsizetype(limit - 1), QVariantList{})),
              Status::Ok);
    reader.join();
}

TEST(PrivilegedFrame, EndOfFileEndsTheProcessWithStatusOne) {
    EXPECT_EXIT(
        {
            SocketPair s;
            s.closeA();
            _QRV_Framework_Privileged_Receive(s.b);
            std::exit(0);
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            SocketPair s;
            close(s.b);
            s.b = -1;
            // A peer that has gone: status 1, not death by SIGPIPE.
            _QRV_Framework_Privileged_Send(s.a, QStringLiteral("Running"));
            std::exit(0);
        },
        testing::ExitedWithCode(1), "");
}

TEST(PrivilegedFrame, GetFdReadsOnlyWholeDecimalNumbers) {
    struct Case {
        const char* value;   // nullptr: unset
        int expected;
    };
    const Case cases[] = {
        {nullptr, -1}, {"", -1}, {"7x", -1}, {"7", 7}, {"0", 0}, {"12", 12},
        {" 7", -1}, {"7 ", -1}, {"-1", -1}, {"+7", -1}, {"0x7", -1}, {"99999999999", -1},
    };
    for (const Case& c : cases) {
        if (c.value)
            setenv("_QRV_FRAMEWORK_PRIVILEGED_HANDLE", c.value, 1);
        else
            unsetenv("_QRV_FRAMEWORK_PRIVILEGED_HANDLE");
        EXPECT_EQ(_QRV_Framework_Privileged_GetFd(), c.expected) << (c.value ? c.value : "(unset)");
    }
    unsetenv("_QRV_FRAMEWORK_PRIVILEGED_HANDLE");
}

} // namespace
