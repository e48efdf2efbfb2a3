#pragma once
// "Senden…": where and how the live stream goes. Server, port, mount point,
// user, password, format with its bit rate or quality, and what listeners'
// directories show (name, description, genre).
#include "stream/stream_settings.h"

#include <QDialog>

#include <string>

class QComboBox;
class QLineEdit;
class QSpinBox;
class QLabel;

namespace sonoquill {

class StreamDialog : public QDialog {
    Q_OBJECT
public:
    StreamDialog(const StreamSettings& settings, const QString& passwordHint, QWidget* parent = nullptr);

    StreamSettings settings() const;
    // Empty: keep the stored one.
    std::string password() const;
    // The fields by name, for tests and accessibility.
    QLineEdit *host = nullptr, *mount = nullptr, *user = nullptr, *passwordEdit = nullptr, *name = nullptr,
              *description = nullptr, *genre = nullptr;
    QSpinBox *port = nullptr, *quality = nullptr;
    QComboBox *format = nullptr, *bitrate = nullptr;

private:
    void formatChanged();
    QLabel* bitrateLabel_ = nullptr;
    QLabel* qualityLabel_ = nullptr;
};

} // namespace sonoquill
