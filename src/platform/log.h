#pragma once
#include <QString>
#include <QStringList>

namespace sonoquill {

// Diagnostic lines ("Failed to load …", "REC: …", "L=… R=…"). No levels.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void line(const QString& text) = 0;
};

// Writes to the system log (stderr / journald through qDebug's handler).
class SystemLog : public LogSink {
public:
    void line(const QString& text) override;
};

} // namespace sonoquill
