#pragma once
// Wraps the operating system's recorder so that the computer stays awake
// from the moment a recording starts until it ends (stopped, or ended by
// itself on a write error). The recorder object and the record button know
// nothing of it: the program hands this wrapper to them as their recorder.
#include "platform/sleep_inhibitor.h"
#include "recording/mac_system_recorder.h"

#include <memory>

namespace sonoquill {

class AwakeRecorder : public OsRecorder {
public:
    AwakeRecorder(std::unique_ptr<OsRecorder> inner, SleepInhibitor& inhibitor)
        : inner_(std::move(inner)), inhibitor_(inhibitor) {}
    ~AwakeRecorder() override { letSleep(); }

    bool init(const QString& path, const RecorderSettings& settings, QString* error) override {
        return inner_->init(path, settings, error);
    }
    void setMeteringEnabled(bool on) override { inner_->setMeteringEnabled(on); }
    bool isMeteringEnabled() override { return inner_->isMeteringEnabled(); }
    bool prepareToRecord() override { return inner_->prepareToRecord(); }
    bool record() override {
        const bool ok = inner_->record();
        if (ok && !awake_) {
            awake_ = true;
            inhibitor_.begin("Sonoquill is recording");
        }
        return ok;
    }
    void stop() override {
        inner_->stop();
        letSleep();
    }
    bool isRecording() override {
        const bool r = inner_->isRecording();
        if (!r) letSleep();
        return r;
    }
    void updateMeters() override { inner_->updateMeters(); }
    float peakPowerForChannel(int channel) override { return inner_->peakPowerForChannel(channel); }

private:
    void letSleep() {
        if (!awake_) return;
        awake_ = false;
        inhibitor_.end();
    }

    std::unique_ptr<OsRecorder> inner_;
    SleepInhibitor& inhibitor_;
    bool awake_ = false;
};

} // namespace sonoquill
