#pragma once
// An operating-system recorder whose answers the test scripts. The script
// lives outside the recorder object, so the test can still read what was
// asked after the recorder object has taken ownership (or dropped it).
#include "recording/mac_system_recorder.h"

#include <QStringList>
#include <memory>
#include <stdexcept>

namespace sonoquill::test {

struct RecorderScript {
    // Answers.
    bool allocNull = false; // the factory hands out nothing
    bool initResult = true;
    QString initError;          // non-null: an error object comes back from init
    bool meteringSticks = true; // isMeteringEnabled answers what was set
    bool prepareResult = true;
    bool recordResult = true;
    bool endsAtOnce = false; // record answers YES, but the recording is over at once
    float peak[2] = {-160.0f, -160.0f};
    RecordingEnd endCause = RecordingEnd::None; // why it ended by itself
    QString throwIn;                            // a method name that throws a std::runtime_error
    QString throwOddIn;                         // a method name that throws something that is no std::exception

    // What happened.
    QStringList calls;
    QString path;
    RecorderSettings settings;
    int made = 0;
    bool recording = false;
    bool meteringOn = false;
};

class FakeOsRecorder : public OsRecorder {
public:
    explicit FakeOsRecorder(std::shared_ptr<RecorderScript> s) : s_(std::move(s)) {}
    bool init(const QString& path, const RecorderSettings& settings, QString* error) override {
        step("init");
        s_->path = path;
        s_->settings = settings;
        if (!s_->initError.isNull() && error) *error = s_->initError;
        return s_->initResult;
    }
    void setMeteringEnabled(bool on) override {
        step(on ? "setMeteringEnabled:YES" : "setMeteringEnabled:NO");
        s_->meteringOn = on;
    }
    bool isMeteringEnabled() override {
        step("isMeteringEnabled");
        return s_->meteringSticks && s_->meteringOn;
    }
    bool prepareToRecord() override {
        step("prepareToRecord");
        return s_->prepareResult;
    }
    bool record() override {
        step("record");
        s_->recording = s_->recordResult && !s_->endsAtOnce;
        return s_->recordResult;
    }
    void stop() override {
        step("stop");
        s_->recording = false;
    }
    bool isRecording() override {
        step("isRecording");
        return s_->recording;
    }
    void updateMeters() override { step("updateMeters"); }
    RecordingEnd endCause() override { return s_->endCause; }
    float peakPowerForChannel(int channel) override {
        step("peakPowerForChannel:" + QString::number(channel));
        return s_->peak[channel];
    }

    // The factory to hand to the recorder object (or Platform::makeOsRecorder).
    static MacSystemRecorder::Factory factory(std::shared_ptr<RecorderScript> s) {
        return [s]() -> std::unique_ptr<OsRecorder> {
            if (s->allocNull) return nullptr;
            ++s->made;
            return std::make_unique<FakeOsRecorder>(s);
        };
    }

private:
    void step(const QString& name) {
        s_->calls << name;
        if (name.startsWith(s_->throwIn) && !s_->throwIn.isEmpty())
            throw std::runtime_error("boom in " + name.toStdString());
        if (name.startsWith(s_->throwOddIn) && !s_->throwOddIn.isEmpty()) throw 42;
    }
    std::shared_ptr<RecorderScript> s_;
};

} // namespace sonoquill::test
