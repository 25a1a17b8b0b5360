/*
 * Tests SerialChannel against pseudo-terminal instrument simulators that the fixture links into a
 * temporary ports folder, one link per COM number, so that a PortMap built on that folder finds
 * them. Each test attaches simulators with Attach, drives the channel through its scan, open,
 * command, read and write calls, and then checks what the simulators received, what the calls
 * returned and which lines reached the message sink. The channel is constructed before the folder
 * exists, because members are initialised in declaration order: dir first, then channel, and only
 * then the constructor body runs.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "instrument/InstrumentImages.h"
#include "instrument/InstrumentLayout.h"
#include "instrument/PortMap.h"
#include "instrument/SerialChannel.h"
#include "instrument/SerialInstrumentSimulator.h"
#include "support/TempDir.h"

namespace plakon::instrument {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<unsigned char>;

class SerialChannelTest : public ::testing::Test {
  protected:
    SerialChannelTest() : channel(PortMap(dir / "ports", false)) {
        fs::create_directory(dir / "ports");
        // Every message the channel reports is collected, so each test can require silence or an
        // exact list of messages.
        channel.SetMessageSink([this](const std::string& m) { messages.push_back(m); });
    }

    // Starts a simulated instrument and makes it port n.
    SerialInstrumentSimulator& Attach(int n, SerialSimulatorOptions options = {}) {
        // Simulators are held by unique_ptr so the references Attach returns stay valid when later
        // pushes reallocate the vector; each one serves the memory built from record "A" with
        // values 1, 2, 3.
        sims.push_back(std::make_unique<SerialInstrumentSimulator>(
            BuildSerialMemory({{"A", {1, 2, 3}}}).value(), std::move(options)));
        std::string error;
        EXPECT_TRUE(sims.back()->Start(&error)) << error;
        // The link's name is the one PortMap uses for port n, and it points at the simulator's
        // device, which is how the channel reaches it by number.
        fs::create_symlink(sims.back()->DevicePath(), dir / "ports" / PortMap::EntryName(n));
        return *sims.back();
    }

    plakon::test::TempDir dir;
    SerialChannel channel;
    std::vector<std::string> messages;
    std::vector<std::unique_ptr<SerialInstrumentSimulator>> sims;
};

TEST_F(SerialChannelTest, HandshakeAnswersAcceptedOnlyWithBothFrameBytes) {
    struct Case {
        const char* what;
        Bytes answer;
        bool accepted;
    };
    // Only a 9-byte answer opening with 0xAA and closing with 0x55 is accepted, whatever lies
    // between; an 8-byte answer is refused even with both frame bytes.
    const Case cases[] = {
        {"frame bytes, zeros between", {0xAA, 0, 0, 0, 0, 0, 0, 0, 0x55}, true},
        {"frame bytes, anything between", {0xAA, 1, 0xFF, 0x55, 0xAA, 7, 8, 9, 0x55}, true},
        {"8 bytes", {0xAA, 0, 0, 0, 0, 0, 0, 0x55}, false},
        {"wrong first byte", {0xAB, 0, 0, 0, 0, 0, 0, 0, 0x55}, false},
        {"wrong last byte", {0xAA, 0, 0, 0, 0, 0, 0, 0, 0x54}, false},
    };
    const int port = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case reuses port 2, so the previous case's link is removed first; on the first pass
        // there is nothing to remove and fs::remove just returns false.
        fs::remove(dir / "ports" / PortMap::EntryName(port));
        SerialSimulatorOptions options;
        options.handshakeAnswer = c.answer;
        Attach(port, options);
        EXPECT_EQ(channel.FindInstrumentPort(), c.accepted);
        EXPECT_EQ(channel.IsOpen(), c.accepted);
        EXPECT_EQ(channel.CurrentPort(), c.accepted ? port : 0);
        // The channel is closed so the next case's scan starts from a closed channel.
        channel.CloseComPort();
    }
    EXPECT_THAT(messages, ::testing::IsEmpty());
}

TEST_F(SerialChannelTest, ScanGoesOnPastAWrongAnswerAndNeverTriesCom1OrCom20) {
    SerialSimulatorOptions wrong;
    wrong.handshakeAnswer = Bytes{0xAA, 0, 0, 0, 0, 0, 0, 0x55};
    // COM1 and COM20 hold working simulators, yet the scan must pass over both; COM3 answers with
    // 8 bytes and COM7 answers correctly.
    auto& com1 = Attach(1);
    auto& com20 = Attach(20);
    auto& bad = Attach(3, wrong);
    auto& good = Attach(7);
    ASSERT_TRUE(channel.FindInstrumentPort());
    EXPECT_EQ(channel.CurrentPort(), 7);
    EXPECT_EQ(bad.Commands().size(), 1u);
    ASSERT_EQ(good.Commands().size(), 1u);
    // The scan's single probe is framed 0xAA, 0xA0, the number 9 as 0 and 9, four zero bytes, then
    // 0x55.
    EXPECT_EQ(good.Commands()[0],
              (std::array<unsigned char, 9>{0xAA, 0xA0, 0, 9, 0, 0, 0, 0, 0x55}));
    EXPECT_TRUE(com1.Commands().empty());

    channel.CloseComPort();
    fs::remove(dir / "ports" / "COM7");
    fs::remove(dir / "ports" / "COM3");
    // With COM3 and COM7 gone, only COM1 and COM20 are left, so a failed scan that leaves both
    // untouched proves neither number is ever tried.
    EXPECT_FALSE(channel.FindInstrumentPort());
    EXPECT_FALSE(channel.IsOpen());
    EXPECT_TRUE(com1.Commands().empty());
    EXPECT_TRUE(com20.Commands().empty());
}

TEST_F(SerialChannelTest, PortNumbersOutsideTheRangeTouchNoDevice) {
    // Every entry leads to a plain file; opening it would show as an inotify event.
    const fs::path target = dir / "device";
    std::ofstream(target) << "x";
    for (int n : {0, 256, 9}) {
        fs::create_symlink(target, dir / "ports" / PortMap::EntryName(n));
    }
    // The watch is non-blocking, so the opens lambda drains whatever events are queued and returns
    // instead of waiting.
    int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, target.c_str(), IN_OPEN), 0);
    auto opens = [&] {
        int count = 0;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;) {
            for (char* p = buffer; p < buffer + n;) {
                auto* e = reinterpret_cast<inotify_event*>(p);
                count += (e->mask & IN_OPEN) ? 1 : 0;
                // An inotify record is its fixed header followed by e->len bytes of name, so the
                // next record begins after both.
                p += sizeof(inotify_event) + e->len;
            }
        }
        return count;
    };
    // Numbers 0 and 256 fail with 0 before any device is opened, so the watch sees no open.
    EXPECT_EQ(channel.OpenComPort(0, 38400), 0);
    EXPECT_EQ(channel.OpenComPort(256, 38400), 0);
    EXPECT_EQ(opens(), 0);
    // The same file behind a valid number is opened (and refused, as it is no terminal).
    EXPECT_EQ(channel.OpenComPort(9, 38400), 0);
    EXPECT_GT(opens(), 0);
    close(watch);
}

TEST_F(SerialChannelTest, OpenSetsTheLineAndCommandsAreFramedBigEndian) {
    auto& sim = Attach(4);
    ASSERT_EQ(channel.OpenComPort(4, 38400), 1);
    PseudoTerminal::LineSettings line;
    ASSERT_TRUE(sim.LineSettings(&line));
    EXPECT_EQ(line.outputBaud, 38400);
    EXPECT_EQ(line.inputBaud, 38400);
    EXPECT_EQ(line.dataBits, 8);
    EXPECT_FALSE(line.parity);
    EXPECT_FALSE(line.twoStopBits);
    EXPECT_FALSE(line.hardwareFlow);
    EXPECT_FALSE(line.softwareFlow);
    EXPECT_FALSE(line.lineEditing);

    // The address 0x12345 arrives as 0x23, 0x45: only its low 16 bits are sent, high byte first.
    // The 32-bit value goes out as 1, 2, 3, 4.
    EXPECT_EQ(channel.SendCommand(CMD_READ, 0x12345, 0x01020304), 1u);
    EXPECT_EQ(channel.SendCommand(CMD_END, 9, 0), 1u);
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    // The simulator records commands asynchronously, so the test polls for up to two seconds.
    while (sim.Commands().size() < 2 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    auto commands = sim.Commands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0],
              (std::array<unsigned char, 9>{0xAA, 0xA1, 0x23, 0x45, 1, 2, 3, 4, 0x55}));
    EXPECT_EQ(commands[1], (std::array<unsigned char, 9>{0xAA, 0xB0, 0, 9, 0, 0, 0, 0, 0x55}));
}

TEST_F(SerialChannelTest, ReadEndsAtOneDeadlineForTheWholeRead) {
    // One byte every 50 ms: a per-byte time-out would wait for all nine.
    SerialSimulatorOptions trickle;
    // At 20 bytes a second each byte takes 50 ms, so the 9-byte command needs 450 ms and the
    // answer trickles in at the same pace.
    trickle.bytesPerSecond = 20;
    Attach(4, trickle);
    ASSERT_EQ(channel.OpenComPort(4, 38400), 1);
    channel.SendCommand(CMD_HANDSHAKE, 9, 0);
    // The paced instrument takes 450 ms to receive the command before it answers.
    std::this_thread::sleep_for(std::chrono::milliseconds(460));
    unsigned char answer[9];
    auto start = Clock::now();
    unsigned got = channel.ReadComm(answer, 9);
    auto elapsed = Clock::now() - start;
    EXPECT_GT(got, 0u);
    // Within a single deadline of roughly 240 to 400 ms, about 5 to 8 bytes can arrive, which is
    // more than none and fewer than all nine.
    EXPECT_LT(got, 9u);
    EXPECT_GE(elapsed, std::chrono::milliseconds(240));
    EXPECT_LT(elapsed, std::chrono::milliseconds(400));

    // Nothing at all: 0 after the time-out, silently.
    SerialSimulatorOptions silent;
    silent.silent = true;
    Attach(5, silent);
    ASSERT_EQ(channel.OpenComPort(5, 38400), 1);
    start = Clock::now();
    EXPECT_EQ(channel.ReadComm(answer, 9), 0u);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(240));
    EXPECT_THAT(messages, ::testing::IsEmpty());
}

TEST_F(SerialChannelTest, WithoutAPortOrWithNothingToSendNothingIsWritten) {
    unsigned char byte = 0;
    // Before any port is open, writing, reading and sending each return kNoPort.
    EXPECT_EQ(channel.WriteComm(1, &byte), SerialChannel::kNoPort);
    EXPECT_EQ(channel.ReadComm(&byte, 1), SerialChannel::kNoPort);
    EXPECT_EQ(channel.SendCommand(CMD_HANDSHAKE, 9, 0), SerialChannel::kNoPort);
    auto& sim = Attach(4);
    ASSERT_EQ(channel.OpenComPort(4, 38400), 1);
    // A zero-length write returns 0, and 30 ms later the simulator has received nothing.
    EXPECT_EQ(channel.WriteComm(0, &byte), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_TRUE(sim.Commands().empty());
    EXPECT_THAT(messages, ::testing::IsEmpty());
}

TEST(SerialChannelReopenTest, APortClosedIsFreeForTheNextOpen) {
    // Exclusive use binds everyone but root, so the check runs as an ordinary user.
    auto check = [] {
        SerialInstrumentSimulator sim(BuildSerialMemory({}).value());
        SerialChannel channel(PortMap{});
        return sim.Start() && channel.OpenDevice(sim.DevicePath(), 38400) &&
               channel.CloseComPort() && channel.OpenDevice(sim.DevicePath(), 38400);
    };
    // Root is not bound by exclusive use, so as root the check runs in a forked child that has
    // become uid and gid 65534.
    if (geteuid() != 0) {
        EXPECT_TRUE(check());
        return;
    }
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group is set before the user, since after setuid the child may no longer change its
        // group.
        _exit(setgid(65534) == 0 && setuid(65534) == 0 && check() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(SerialChannelTest, ALineThatHangsUpFailsWithTheChannelsMessages) {
    auto& sim = Attach(4);
    ASSERT_EQ(channel.OpenComPort(4, 38400), 1);
    // Stopping the simulator hangs up the line under the open channel.
    sim.Stop();
    unsigned char buffer[9];
    EXPECT_EQ(channel.ReadComm(buffer, 9), SerialChannel::kNoPort);
    EXPECT_EQ(channel.WriteComm(9, buffer), 0u);
    // The read fails first and the write second, so the messages come in that order.
    EXPECT_THAT(messages, ::testing::ElementsAre(::testing::MatchesRegex("ReadComm Error:[0-9]+"),
                                                 "WriteComm Error!"));
}

}  // namespace
}  // namespace plakon::instrument
