#pragma once
// The main window `main`: the composer. It owns every piece of the
// composer's state as a property, every control and every timer. It is
// declared once here and defined across the subsystem folders:
//   engine/    opening, cursor moves, walk and frame tick, start/stop/quit
//   banks/     sample library, draws, point triggers
//   mixer/     bank mixer, master volume and tempo, clocks, signal graph
//   recording/ recording controls, level meter strip, device check
//   app/       menus and donation links
//   ui/        the control tables the window is built from
#include "platform/platform.h"
#include "platform/resources.h"
#include "platform/sound.h"
#include "platform/timer.h"
#include "platform/widgets.h"

#include <QComboBox>
#include <QFileInfo>
#include <QHash>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QSlider>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

class QAction;
class QDragEnterEvent;
class QDropEvent;
class QMenu;
class QMenuBar;
class QPainter;

namespace sonoquill {

class MacSystemRecorder;
struct MixCaptureUi;

// Bank table: sample name to the sample's file item, replaced by the opened
// sound after its first successful load.
using BankValue = std::variant<QFileInfo, SoundPtr>;
using Dictionary = QHash<QString, BankValue>;

class main : public QMainWindow {
    Q_OBJECT
public:
    explicit main(Platform& platform, QWidget* parent = nullptr);
    ~main() override;

    Platform& platform() { return platform_; }
    Resources& resources() { return *resources_; }
    Surface* surface() const { return surface_; }
    // Any control by its name (nullptr when there is none).
    QWidget* control(const QString& name) const { return controls_.value(name); }
    template <class T> T* control(const QString& name) const { return qobject_cast<T*>(control(name)); }
    QStringList controlNames() const { return controlOrder_; }
    Timer* timer(const QString& name) const;
    std::vector<Timer*> timers() const;

    // Window height of the composer surface (800, 900 while recording).
    int Height() const;
    void setHeight(int h);
    // Who sizes the window around its surface instead, when it is fitted to a
    // small screen; the hook returns false when it no longer does.
    void setHeightHook(std::function<bool()> hook) { heightHook_ = std::move(hook); }
    void setBackdrop(const Picture* p);
    const Picture* backdrop() const;
    // Opens the window: runs Event_Open once (the controls and popups already exist).
    void open();

    // ---- Properties --------------------------------------------------------
    int64_t distance = 0;
    int64_t lastX = 0;
    int64_t lastY = 0;
    int64_t n = 0;
    Dictionary BankAtmo, BankRhytm, BankVoice, BankCounter, BankNumbers, BankMusic;
    SoundPtr CurrentSoundAtmo, CurrentSoundRhytm, CurrentSoundVoice, CurrentSoundCounter, CurrentSoundNumbers,
        CurrentSoundMusic;
    int64_t lastPos = 50;
    int64_t nextPos = 0;
    int64_t lastTempo = 50;
    int64_t nextTempo = 50;
    std::unique_ptr<MacSystemRecorder> recorder;
    double recordStartUs = 0;
    std::vector<double> wave;
    int64_t kWavePoints = 220;

    // Called with the bank's index (Atmo, Rhytm, Voice, Counter, Numbers,
    // Music) at every draw; the offline renderer installs it to count them.
    std::function<void(int bank)> onDraw;
    // The bank of the latest draw (-1 before the first), for the screen reader's board description.
    int64_t lastDrawBank = -1;

    // ---- Board (engine) ----------------------------------------------------
    Canvas *cRed = nullptr, *cRed1 = nullptr, *cBlue = nullptr, *cGreen = nullptr, *cGreen1 = nullptr,
           *cGreen2 = nullptr, *cBlack = nullptr, *cBlack1 = nullptr, *cBlack2 = nullptr, *cBlack3 = nullptr,
           *cPfeil = nullptr, *cPfeil1 = nullptr, *cPfeil2 = nullptr, *cPfeil3 = nullptr, *cBirne = nullptr;
    Oval *Oval1 = nullptr, *Oval2 = nullptr, *Oval3 = nullptr, *Oval4 = nullptr, *Oval5 = nullptr, *Oval6 = nullptr,
         *Oval7 = nullptr, *Oval8 = nullptr, *Oval9 = nullptr, *Oval10 = nullptr, *Oval11 = nullptr, *Oval12 = nullptr,
         *Oval13 = nullptr, *Oval14 = nullptr, *Oval15 = nullptr, *Oval16 = nullptr, *Oval17 = nullptr,
         *Oval18 = nullptr, *Oval19 = nullptr, *Oval20 = nullptr, *Oval21 = nullptr, *Oval22 = nullptr,
         *Oval23 = nullptr, *Oval24 = nullptr, *Oval25 = nullptr, *Oval26 = nullptr;
    QLabel *Label1 = nullptr, *Label2 = nullptr, *label3 = nullptr, *Label4 = nullptr, *Label5 = nullptr,
           *Label6 = nullptr, *Label7 = nullptr, *Label8 = nullptr, *Label9 = nullptr, *Label10 = nullptr,
           *Label11 = nullptr, *Label12 = nullptr, *Label13 = nullptr, *Label14 = nullptr, *Label15 = nullptr,
           *Label16 = nullptr, *Label17 = nullptr, *Label18 = nullptr, *LabelDrums = nullptr, *LabelDrums1 = nullptr,
           *LabelDrums2 = nullptr, *LabelDrums3 = nullptr;
    QLabel *LabelCount = nullptr, *LabelStart = nullptr, *LabelVoice = nullptr, *LabelPos = nullptr;

    // ---- The rest of the window --------------------------------------------
    QFrame *Line1 = nullptr, *Line2 = nullptr;
    QLabel *timeDate = nullptr, *LabelTitel = nullptr, *labelLaufzeit = nullptr, *timeString = nullptr,
           *LabelZaehler1 = nullptr, *LabelZaehler = nullptr;
    Canvas* cLogo = nullptr;
    GroupBox *GroupBox1 = nullptr, *GroupBox2 = nullptr, *GroupBox3 = nullptr, *GroupBox4 = nullptr,
             *GroupBoxSpenden = nullptr;
    QLabel *LabelA = nullptr, *LabelR = nullptr, *LabelV = nullptr, *LabelC = nullptr, *LabelC1 = nullptr,
           *LabelC2 = nullptr, *LabelC3 = nullptr;
    QSlider *SliderAtmo = nullptr, *SliderRhytm = nullptr, *SliderVoice = nullptr, *SliderCounter = nullptr,
            *SliderNumbers = nullptr, *SliderMusic = nullptr, *SliderSound = nullptr;
    QLabel *LabelAtmoValue = nullptr, *LabelRhytmValue = nullptr, *LabelVoiceValue = nullptr,
           *LabelCounterValue = nullptr, *LabelNumbersValue = nullptr, *LabelMusicValue = nullptr,
           *LabelSoundValue = nullptr;
    QLabel *LabelTitelAtmo = nullptr, *LabelTitelRhytm = nullptr, *LabelTitelVoice = nullptr,
           *LabelTitelCounter = nullptr, *LabelTitelNumbers = nullptr, *LabelTitelMusic = nullptr,
           *LabelTitelSounds = nullptr;
    QLabel *Label19 = nullptr, *LabelTempoValue = nullptr, *Label20 = nullptr, *Label21 = nullptr, *Label27 = nullptr,
           *labelSumme = nullptr, *Label28 = nullptr, *Label22 = nullptr, *Label29 = nullptr;
    QSlider *SliderTempo = nullptr, *SliderVolume = nullptr;
    QLabel *stu = nullptr, *labelHour = nullptr, *Label25 = nullptr, *min = nullptr, *labelMinute = nullptr,
           *Label26 = nullptr, *sec = nullptr, *labelSekunde = nullptr;
    Canvas* cRecordTaste = nullptr;
    QLabel* labelRecord = nullptr;
    Canvas* cIcon = nullptr;
    QLabel* LabelPS = nullptr;
    QPushButton *pbStart = nullptr, *pbBeenden = nullptr;
    QLabel *LabelHinweis = nullptr, *label_recordFile = nullptr, *LabelStartCheck = nullptr, *LabelY = nullptr,
           *LabelX = nullptr;
    Canvas* cWaveForm = nullptr;
    QLabel *FreqLabel = nullptr, *AmplitudeLabel = nullptr, *HorizLabel = nullptr, *stu1 = nullptr, *min1 = nullptr,
           *sec1 = nullptr, *label_start = nullptr, *LabelFrequenzValue = nullptr;
    Canvas* cStartStop = nullptr;
    QSlider *AmplitudeSlider = nullptr, *HorizontalSlider = nullptr, *FrequencySlider = nullptr;
    Canvas* GraphCanvas = nullptr;
    QComboBox *SoundPopupAtmo = nullptr, *SoundPopupRhytm = nullptr, *SoundPopupVoice = nullptr,
              *SoundPopupCounter = nullptr, *SoundPopupNumbers = nullptr, *SoundPopupMusic = nullptr;

    // ---- Timers ------------------------------------------------------------
    Timer TimerRedLeft, TimerRedDown, TimerRedUp, TimerRedRight;
    Timer TimerAuto, UpdateTimer, TimerDate, TimerZeit, TimerRecord, TimerHorizont, TimerAmplitude, TimerWaveForm;

    // ---- Opening (engine/open.cpp) ----------------------------------------
    void Event_Open();

    // ---- Cursor movement (engine/cursor.cpp) --------------------------------
    void redLeft();
    void redDown();
    void redUp();
    void redRight();
    bool homeRed();
    bool counterRed();
    bool sperre();
    void TimerRedLeft_Action(Timer& t);
    void TimerRedDown_Action(Timer& t);
    void TimerRedUp_Action(Timer& t);
    void TimerRedRight_Action(Timer& t);

    // ---- Walk and frame tick (engine/automat.cpp) -------------------------
    void automat();
    void TimerAuto_Action(Timer& t);
    void UpdateTimer_Action(Timer& t);

    // ---- Start, stop, quit (engine/startstop.cpp) -------------------------
    void StartComposer();
    // The start button's caption is the composer's state ("Stop" while it runs).
    bool composerRunning() const;
    void StopComposer();
    void pbStart_Action();
    bool cStartStop_MouseDown(int x, int y);
    void pbBeenden_Action();
    bool Event_CancelClose(bool appQuitting);

    // ---- Sound library (banks/library.cpp) ---------------------------------
    SoundPtr LoadSoundLate(Dictionary& table, const QString& key);
    void SoundPopupAtmo_Open();
    void SoundPopupRhytm_Open();
    void SoundPopupVoice_Open();
    void SoundPopupCounter_Open();
    void SoundPopupNumbers_Open();
    void SoundPopupMusic_Open();
    void SoundPopup_Change() {} // choosing a row does nothing of its own

    // ---- Draws (banks/draws.cpp) -------------------------------------------
    void randomAtmo();
    void randomRhytm();
    void randomVoice();
    void randomCounter();
    void randomNumbers();
    void randomMusic();

    // ---- Point triggers (banks/triggers.cpp) -------------------------------
    void BankColorPoints();
    void BankNumbersPoints();
    void BankRhytmPoints();
    void BankVoicePoints();
    void BankCounterPoints();
    void BankMusicPoints();
    void BankAtmoPoints();
    void yellowPoints();
    void drumPoint();

    // ---- Bank mixer (mixer/mixer.cpp) ---------------------------------------
    void volumeAnzeige();
    void soundOut();
    void SliderAtmo_ValueChanged(QSlider* s);
    void SliderRhytm_ValueChanged(QSlider* s);
    void SliderVoice_ValueChanged(QSlider* s);
    void SliderCounter_ValueChanged(QSlider* s);
    void SliderNumbers_ValueChanged(QSlider* s);
    void SliderMusic_ValueChanged(QSlider* s);
    void SliderSound_ValueChanged(QSlider* s);

    // ---- Master volume and tempo (mixer/master.cpp) -----------------------
    void SliderVolume_ValueChanged(QSlider* s);
    void SliderTempo_ValueChanged(QSlider* s);

    // ---- Clocks (mixer/clocks.cpp) -----------------------------------------
    void timeString_Open();
    void TimerDate_Action(Timer& t);
    void TimerZeit_Action(Timer& t);
    void anzeige();
    void laufzeit();
    void zeitReset();

    // ---- Signal graph (mixer/graph.cpp) ------------------------------------
    void GraphCanvas_Paint(QPainter& g);
    void DrawBlack(QPainter& g);
    void DrawSineWave(QPainter& g);
    void graphRandom();
    void TimerHorizont_Action(Timer& t);
    void TimerAmplitude_Action(Timer& t);
    void FrequencySlider_ValueChanged(QSlider* s);
    void AmplitudeSlider_ValueChanged(QSlider* s);
    void HorizontalSlider_ValueChanged(QSlider* s);

    // ---- Recording controls and meter (recording/) ------------------------
    bool cRecordTaste_MouseDown(int x, int y);
    void TimerRecord_Action(Timer& t);
    void StopRecord();
    void UpdateRecordingUIAfterStart();
    void TimerWaveForm_Action(Timer& t);
    void cWaveForm_Paint(QPainter& g);
    bool HasBlackHoleInstalled();

    // ---- Choosing the library (banks/library_choice.cpp) ------------------
    // Plays the library in `sounds` (a folder of bank folders) from now on:
    // the six banks are listed again and every sample of the old library is
    // let go. Refused (false) while the composer runs.
    bool useLibrary(const QString& sounds);
    // The items added to the File menu after the described ones (null when absent).
    QAction* BibliothekWaehlen();
    QAction* Beispielbibliothek();
    QAction* BibliothekPruefen();

    // ---- Menus and donation links (app/menus.cpp) -------------------------
    QMenuBar* MainMenuBar = nullptr;
    QMenu* HilfeMenu();
    QMenu* FileMenu();
    QAction* Bedienungsanleitung();
    QAction* AudioDeviceList();
    QAction* WebItem();
    QAction* FileInformation();
    QAction* FileQuit();
    void Event_EnableMenuItems();
    bool cLogo_MouseDown(int x, int y);
    bool GroupBoxSpenden_MouseDown(int x, int y);

    // ---- Keeping the mix: File menu items (recording/mix_controls.cpp) ----
    QAction* MixCaptureItem();
    QAction* SaveLastMinutesItem();
    QAction* OpenRecordingsFolderItem();
    void MixCapture_Action();           // "Mitschnitt starten" / "Mitschnitt beenden"
    void SaveLastMinutes_Action();      // "Letzte Minuten sichern"
    void OpenRecordingsFolder_Action(); // "Aufnahmeordner öffnen"
    // Ends a running capture with its file finished (quitting, closing).
    void finishMixCapture();

signals:
    // The composer started or stopped, or a new Atmo sample was drawn.
    void composerChanged();
    // A folder was dropped on the window while the composer was stopped.
    void folderDropped(const QString& path);

protected:
    void closeEvent(QCloseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void buildControls();                   // ui/build.cpp
    void wireHandlers();                    // engine/wiring.cpp
    void buildMenuBar();                    // app/menus.cpp
    void fillBank(int bank);                // banks/library.cpp
    void buildMixCaptureItems(QMenu* file); // recording/mix_controls.cpp
    void mixCaptureTick();
    void mixCaptureEnded(const QString& failure);
    void endedByItself();                // recording/controls.cpp
    void buildLibraryItems(QMenu* file); // banks/library_choice.cpp

    Platform& platform_;
    std::unique_ptr<Resources> resources_;
    Surface* surface_ = nullptr;
    QHash<QString, QWidget*> controls_;
    QStringList controlOrder_;
    bool opened_ = false;
    // The text the date label last painted: the frame tick asks for a paint
    // only of a text not on screen yet (a new text paints itself with its frame).
    QString timeDatePainted_;
    std::function<bool()> heightHook_;
    std::unique_ptr<MixCaptureUi> mixUi_;

    friend struct ControlBuilder;
};

} // namespace sonoquill
