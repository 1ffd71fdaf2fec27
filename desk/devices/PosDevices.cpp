/*
 * Drives the cash drawer and the customer display from one background thread, so a slow port does
 * not hold up the window. The public calls read the options on the caller's thread, copy what they
 * need into a job and return; the worker then opens the port, writes and closes it. Failures come
 * back as text through report. flush waits until the queued jobs have run.
 */
#include "PosDevices.h"

#include "FrmMain.h"
#include "QuoletPublic.h"
#include "options/SysOptions.h"

#include <QCoreApplication>
#include <QMutex>
#include <QProcess>
#include <QSerialPort>
#include <QStatusBar>
#include <QThread>
#include <QWaitCondition>

#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace PosDevices {

namespace {

// Limits a single wait, in milliseconds; each further wait starts again with the full time.
constexpr int kWriteTimeoutMs = 2000;

// One thread that runs the device jobs in the order they were queued.
class DeviceWorker {
public:
    static DeviceWorker& instance()
    {
        static DeviceWorker w;
        return w;
    }
    void post(std::function<void()> job)
    {
        QMutexLocker lock(&m_mutex);
        m_jobs.push_back(std::move(job));
        m_wake.wakeAll();
    }
    // Both conditions are needed: the queue is already empty while the last job still runs. Never
    // call it from inside a job, which would wait for its own end.
    void flush()
    {
        QMutexLocker lock(&m_mutex);
        while (!m_jobs.empty() || m_busy)
            m_idle.wait(&m_mutex);
    }
    // The lock is released before the wait, because the worker needs it to see m_stop. The wait
    // for the thread ends after at most 3 seconds.
    ~DeviceWorker()
    {
        {
            QMutexLocker lock(&m_mutex);
            m_stop = true;
            m_wake.wakeAll();
        }
        m_thread->wait(3000);
    }

private:
    DeviceWorker()
    {
        m_thread.reset(QThread::create([this] { run(); }));
        m_thread->start();
    }
    void run()
    {
        for (;;) {
            std::function<void()> job;
            {
                QMutexLocker lock(&m_mutex);
                while (m_jobs.empty() && !m_stop)
                    m_wake.wait(&m_mutex);
                // Stops only with an empty queue, so jobs posted before the stop still run.
                if (m_jobs.empty() && m_stop)
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
                // Set under the same lock as the removal, so flush cannot find the queue empty and
                // the worker idle in between.
                m_busy = true;
            }
            // Runs without the lock, so post does not wait for the device.
            job();
            QMutexLocker lock(&m_mutex);
            m_busy = false;
            m_idle.wakeAll();
        }
    }
    QMutex m_mutex;
    QWaitCondition m_wake, m_idle;
    std::deque<std::function<void()>> m_jobs;
    bool m_busy = false;
    bool m_stop = false;
    // Declared last, so it is destroyed before the mutex, conditions and queue that its thread
    // uses.
    std::unique_ptr<QThread> m_thread;
};

StatusSink& sink()
{
    static StatusSink s;
    return s;
}

// Reports on the window's thread.
void report(const QString& text)
{
    // Queued to the application object's thread, since widgets may not be touched from the worker.
    // The text appears once that thread's event loop runs, which can be after flush has returned.
    QMetaObject::invokeMethod(qApp, [text] {
        if (sink()) {
            sink()(text);
        } else if (TFrmMain* main = TFrmMain::instance()) {
            main->statusBar()->showMessage(text, 10000);
        }
    }, Qt::QueuedConnection);
}

// Writes bytes to a device file that must exist; never blocks longer than the timeout.
QString writeDevice(const QString& path, const QByteArray& bytes)
{
    const QByteArray p = path.toLocal8Bit();
    // Without O_CREAT a missing path fails instead of becoming an ordinary file. O_NONBLOCK lets a
    // busy device answer EAGAIN, which the loop below handles.
    const int fd = ::open(p.constData(), O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return QStringLiteral("无法打开钱箱端口 %1").arg(path);
    qsizetype done = 0;
    QString error;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            // A write may take only part: if 3 of 5 bytes go out, the next one starts at offset 3
            // with 2 left.
            done += n;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd pfd{fd, POLLOUT, 0};
            if (::poll(&pfd, 1, kWriteTimeoutMs) > 0)
                continue;
        }
        error = QStringLiteral("钱箱端口 %1 写入失败").arg(path);
        break;
    }
    ::close(fd);
    return error;
}

bool configure(QSerialPort& port)
{
    return port.setBaudRate(QSerialPort::Baud2400) && port.setDataBits(QSerialPort::Data8)
        && port.setParity(QSerialPort::NoParity) && port.setStopBits(QSerialPort::OneStop);
}

bool writeSerial(QSerialPort& port, const QByteArray& bytes)
{
    if (port.write(bytes) != bytes.size())
        return false;
    // QSerialPort::write only fills a buffer. The worker runs no event loop to empty it, so the
    // bytes are pushed out here before the port is closed.
    while (port.bytesToWrite() > 0)
        if (!port.waitForBytesWritten(kWriteTimeoutMs))
            return false;
    return true;
}

// "Com1".."Com4" -> the device file of the options.
QString displayDevice(const QString& portName)
{
    // "Com3" gives 3 and so DisplayDevice(2). "Com5" or a name without a number gives an empty
    // path, which the display jobs report as a port that cannot be opened.
    bool ok = false;
    const int n = portName.mid(3).toInt(&ok);
    return ok && n >= 1 && n <= 4 ? DeviceSettings::DisplayDevice(n - 1) : QString();
}

} // namespace

QByteArray DrawerPulse() { return QByteArray::fromHex("1b70003cf0"); }
QByteArray DisplayReset() { return QByteArray::fromHex("1b40"); }

QByteArray DisplayValue(const QString& value)
{
    // toLatin1 replaces characters outside Latin-1, so the value should be plain digits and signs
    // such as FormatAmount returns.
    return QByteArray::fromHex("1b40") + QByteArray::fromHex("0c") + QByteArray::fromHex("1b5141") + value.toLatin1()
        + QByteArray::fromHex("0d");
}

QByteArray DisplayLamp(const QString& caption)
{
    static const struct {
        const char16_t* caption;
        char lamp;
    } lamps[] = {{u"单价:", '1'}, {u"合计:", '2'}, {u"实收:", '3'}, {u"找赎:", '4'}};
    // The caption must match exactly, colon included: "合计:" selects lamp 2. Any other caption
    // gives no bytes, and the display then gets the value alone.
    for (const auto& l : lamps)
        if (caption == QString::fromUtf16(l.caption))
            return QByteArray::fromHex("1b73") + l.lamp;
    return {};
}

QString FormatAmount(const Currency& amount)
{
    // Drops the zero before the point: 0.50 becomes ".50" and -0.50 becomes "-.50", while 10.50
    // stays as it is.
    QString text = amount.toString(2);
    if (text.startsWith(QLatin1String("0.")))
        text.remove(0, 1);
    else if (text.startsWith(QLatin1String("-0.")))
        text.remove(1, 1);
    return text;
}

void OpenCashBox()
{
    const TQuoletPublic& pub = golPub();
    const int kind = pub.CashBoxType;
    if (kind == 1 || kind == 2) {
        const QString device = DeviceSettings::CashBoxDevice(kind);
        DeviceWorker::instance().post([device] {
            const QString error = writeDevice(device, DrawerPulse());
            if (!error.isEmpty())
                report(error);
        });
    } else if (kind == 3 && !pub.CashBoxProgram.isEmpty()) {
        // Started as a program, never through a shell; its result is not examined.
        QProcess::startDetached(pub.CashBoxProgram, {});
    }
}

QString DisplayPortName()
{
    return QStringLiteral("Com%1").arg(golPub().CustDisplayPort + 1);
}

void ResetCustomerDisplay(const QString& portName)
{
    if (golPub().CustDisplayType == 0)
        return;
    const QString device = displayDevice(portName);
    DeviceWorker::instance().post([device] {
        // Created inside the job so that the port object belongs to the thread that uses it.
        QSerialPort port(device);
        if (device.isEmpty() || !port.open(QIODevice::ReadWrite)) {
            report(QStringLiteral("无法打开串口"));
            return;
        }
        if (!configure(port)) {
            port.close();
            report(QStringLiteral("初始串口失败！"));
            return;
        }
        if (!writeSerial(port, DisplayReset()))
            report(QStringLiteral("顾客显示屏写入失败"));
        port.setBreakEnabled(false);
        port.close();
    });
}

void ShowOnCustomerDisplay(const QString& caption, const QString& value)
{
    if (golPub().CustDisplayType != 1)
        return;
    const QString device = displayDevice(DisplayPortName());
    DeviceWorker::instance().post([device, caption, value] {
        QSerialPort port(device);
        if (device.isEmpty() || !port.open(QIODevice::ReadWrite) || !configure(port)) {
            report(QStringLiteral("无法打开串口"));
            return;
        }
        const QByteArray lamp = DisplayLamp(caption);
        // The value goes first; if it fails, the lamp bytes are not tried and one message covers
        // both.
        if (!writeSerial(port, DisplayValue(value)) || (!lamp.isEmpty() && !writeSerial(port, lamp)))
            report(QStringLiteral("顾客显示屏写入失败"));
        port.close();
    });
}

// An empty sink sends the reports back to the main window's status bar.
void setStatusSink(StatusSink s) { sink() = std::move(s); }

void flush() { DeviceWorker::instance().flush(); }

} // namespace PosDevices
