#pragma once
// Stand-ins for the outside world that tests (and measurements) script and
// read back: a log that keeps its lines, scripted random draws, a clock that
// only moves when told, dialogs that answer what they are told to and a URL
// opener that only records. The program itself never links these.
#include "platform/log.h"
#include "platform/platform.h"

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QUrl>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

namespace sonoquill {

// Keeps every line; tests read them back.
class MemoryLog : public LogSink {
public:
    void line(const QString& text) override { lines.append(text); }
    QStringList lines;
};

// Tests script the values; once the script is used up, draws come from a seeded generator.
class ScriptedRandom : public RandomSource {
public:
    explicit ScriptedRandom(uint64_t seed = 1) : fallback_(seed) {}
    void push(int64_t v) { script_.push_back(v); }
    int64_t uniform(int64_t lo, int64_t hi) override {
        calls.push_back({lo, hi});
        if (!script_.empty()) {
            int64_t v = script_.front();
            script_.pop_front();
            return v;
        }
        return fallback_.uniform(lo, hi);
    }
    size_t pending() const { return script_.size(); }
    std::vector<std::pair<int64_t, int64_t>> calls;

private:
    std::deque<int64_t> script_;
    SeededRandom fallback_;
};

class FakeClock : public Clock {
public:
    double us = 0;
    QDateTime local = QDateTime(QDate(2024, 3, 7), QTime(14, 5, 9));
    double microseconds() override { return us; }
    QDateTime now() override { return local; }
};

class FakeDialogs : public Dialogs {
public:
    std::optional<QString> answer; // what the save dialog returns
    QStringList saveTitles, suggestions, messages;
    std::optional<QString> saveFile(const QString& title, const QString& suggestedName) override {
        saveTitles << title;
        suggestions << suggestedName;
        return answer;
    }
    void message(const QString& text) override { messages << text; }

    std::optional<QString> folderAnswer; // what the folder dialog returns
    bool askAnswer = false;              // the answer to every question
    QStringList folderTitles, questions;
    QStringList askButtons; // the two buttons of every question, yes then no
    std::optional<QString> chooseFolder(const QString& title) override {
        folderTitles << title;
        return folderAnswer;
    }
    bool ask(const QString& text, const QString& yes, const QString& no) override {
        questions << text;
        askButtons << yes << no;
        return askAnswer;
    }
};

class FakeUrlOpener : public UrlOpener {
public:
    QList<QUrl> opened;
    void open(const QUrl& url) override { opened << url; }
};

} // namespace sonoquill
