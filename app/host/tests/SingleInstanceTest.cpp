// A second start hands its link to the first instance even when that one is busy for longer
// than a moment, and claims the name itself when the first leaves without answering. Each case
// runs on a session bus of its own.

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <chrono>
#include <functional>

namespace {

constexpr int limitMs = 180'000;

// Reads `p`'s output (both channels) until `seen` holds, the process ends, or the limit passes.
bool readUntil(QProcess& p, QString& out, const std::function<bool(const QString&)>& seen) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!seen(out)) {
        if (p.state() == QProcess::NotRunning || std::chrono::steady_clock::now() > end)
            return false;
        if (p.waitForReadyRead(1000) || p.bytesAvailable() > 0)
            out += QString::fromLocal8Bit(p.readAll());
    }
    return true;
}

bool readLine(QProcess& p, QString& out, const QString& line) {
    return readUntil(p, out, [&](const QString& text) { return text.split('\n').contains(line); });
}

class SingleInstanceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        bus_.setProcessChannelMode(QProcess::SeparateChannels);
        bus_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        ASSERT_TRUE(bus_.waitForStarted(limitMs));
        QString address;
        ASSERT_TRUE(readUntil(bus_, address, [](const QString& t) { return t.contains('\n'); }));
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert("DBUS_SESSION_BUS_ADDRESS", address.trimmed());
        env_.insert("QT_QPA_PLATFORM", "offscreen");
        env_.insert("HOME", home_.path());
        env_.insert("XDG_CONFIG_HOME", home_.path() + "/config");
        env_.insert("XDG_DATA_HOME", home_.path() + "/data");
        env_.insert("XDG_CACHE_HOME", home_.path() + "/cache");
    }
    void TearDown() override {
        for (QProcess* p : {&first_, &second_, &bus_}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(limitMs);
            }
        }
    }
    void start(QProcess& p, const QString& program, const QStringList& args) {
        p.setProcessEnvironment(env_);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, args);
        ASSERT_TRUE(p.waitForStarted(limitMs));
    }
    // The first instance owns the name and then stops reading the bus until it is told.
    void startBusyFirst() {
        start(first_, TOVRA_SINGLE_INSTANCE_FIXTURE, {"serve"});
        ASSERT_TRUE(readLine(first_, firstOut_, "owner")) << firstOut_.toStdString();
    }

    QTemporaryDir home_;
    QProcess bus_, first_, second_;
    QProcessEnvironment env_;
    QString firstOut_, secondOut_;
};

TEST_F(SingleInstanceTest, ABusyWindowGetsTheLinkOnceItsLoopIsFree) {
    startBusyFirst();
    start(second_, TOVRA_APP_PROGRAM, {"tovra://screen/disk"});
    // The second start says it waits, and keeps waiting, past the moment it is told to say so.
    ASSERT_TRUE(readUntil(second_, secondOut_, [](const QString& t) {
        return t.contains("busy; waiting");
    })) << secondOut_.toStdString();
    EXPECT_EQ(second_.state(), QProcess::Running);

    first_.write("serve\n");
    ASSERT_TRUE(first_.waitForBytesWritten(limitMs));
    ASSERT_TRUE(second_.waitForFinished(limitMs));
    secondOut_ += QString::fromLocal8Bit(second_.readAll());
    EXPECT_EQ(second_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second_.exitCode(), 0) << secondOut_.toStdString();
    EXPECT_TRUE(readLine(first_, firstOut_, "open tovra://screen/disk")) << firstOut_.toStdString();

    // A start with no link brings the window forward the same way.
    second_.close();
    secondOut_.clear();
    start(second_, TOVRA_APP_PROGRAM, {});
    ASSERT_TRUE(second_.waitForFinished(limitMs));
    EXPECT_EQ(second_.exitCode(), 0) << QString::fromLocal8Bit(second_.readAll()).toStdString();
    EXPECT_TRUE(readLine(first_, firstOut_, "open ")) << firstOut_.toStdString();
    first_.closeWriteChannel();
    EXPECT_TRUE(first_.waitForFinished(limitMs));
}

TEST_F(SingleInstanceTest, WhenTheBusyOwnerLeavesUnansweredTheSecondStartTakesOver) {
    startBusyFirst();
    start(second_, TOVRA_SINGLE_INSTANCE_FIXTURE, {"claim", "tovra://screen/clean"});
    ASSERT_TRUE(readLine(second_, secondOut_, "waiting")) << secondOut_.toStdString();

    first_.write("leave\n");
    ASSERT_TRUE(first_.waitForBytesWritten(limitMs));
    ASSERT_TRUE(first_.waitForFinished(limitMs));
    EXPECT_EQ(first_.exitCode(), 3);
    // The name is free now, so this start is the one instance and keeps its own link.
    EXPECT_TRUE(readLine(second_, secondOut_, "owner")) << secondOut_.toStdString();
    ASSERT_TRUE(second_.waitForFinished(limitMs));
    EXPECT_EQ(second_.exitCode(), 0);
}

}  // namespace
