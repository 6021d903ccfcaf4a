/*
 * Defines the image lists that the screens share and the object that owns them. VLM_IMAGE_LISTS is
 * the single table behind them: expanded in the class it declares one pointer per entry, and
 * expanded in the constructor it creates the lists that those pointers refer to. Til then fills
 * each list in index order, and screens reach one through il and draw an image of it into a label
 * by index. The state arrays hold further pointers to some of the same lists, not lists of their
 * own.
 */
#pragma once

#include <QList>
#include <QObject>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <array>

class QLabel;

// A list of same-sized images. By the system's convention a button list holds
// the released look at index 0 and the pressed look at index 1.
class TImageList
{
  public:
    // The list starts empty and takes its size as given, without checking it. Until Add has run,
    // GetBitmap returns a null pixmap for every index and Draw does nothing.
    TImageList(const QString &name, int width, int height);

    // The key under which Til asks Artwork for the images. It is the entry's name in
    // VLM_IMAGE_LISTS turned into text, so renaming an entry changes the lookup as well.
    QString Name;
    // Applied when an image is added; changing it later does not rescale images already in the
    // list.
    int Width;
    int Height;

    // Valid indexes run from 0 to Count() - 1. A list with a single image has no index 1, so
    // drawing the pressed look from it leaves the released one showing.
    int Count() const { return int(Images.size()); }
    // A null pixmap for an index outside the list.
    QPixmap GetBitmap(int index) const;
    // Shows image `index` in `target`; an index outside the list leaves it alone.
    void Draw(QLabel *target, int index) const;
    // Appends at the end, so the order of calls sets the index: the first image becomes 0, the
    // second 1. Til adds artwork image i in turn i, which keeps both numberings equal.
    void Add(const QPixmap &image);

  private:
    // QPixmap shares its data implicitly, so the copies that GetBitmap returns cost little and
    // keep their cache key, which ShowPicture compares.
    QList<QPixmap> Images;
};

// Shows `picture` in `target` unless it shows that picture already: setting
// a label's pixmap repaints it (and what lies under it) even when nothing
// changed, and the race screen refreshes its pictures on every time.
void ShowPicture(QLabel *target, const QPixmap &picture);

// Every shared image list, in order: name, width, height.
#define VLM_IMAGE_LISTS(X)                                                                                             \
    X(ButtonBack, 110, 50)                                                                                             \
    X(ButtonContinue, 110, 50) X(ButtonSelect, 110, 50) X(ButtonRescan, 110, 50) X(ButtonClose, 24, 24) X(             \
        ButtonGrey, 124, 44) X(ButtonGreen, 124, 44) X(ButtonAmber, 124, 44) X(ButtonRed, 124, 44)                     \
        X(ButtonMinimize, 24, 24) X(ButtonReset, 110, 50) X(ButtonSetup, 110, 50) X(ButtonGatedRaceScreen, 195, 50) X( \
            ButtonNonGatedRaceScreen, 225, 50) X(ButtonStart, 110, 50) X(ButtonEventList, 135, 50) X(ButtonStartSmall, \
                                                                                                     75, 34)           \
            X(ButtonCancel,                                                                                            \
              110, 50) X(ButtonGreySmall, 70,                                                                          \
                         25) X(ButtonGreenSmall, 70,                                                                   \
                               25) X(ButtonAmberSmall, 70,                                                             \
                                     25) X(ButtonRedSmall, 70,                                                         \
                                           25) X(ButtonStop, 110, 50)                                                  \
                X(ButtonSave, 110, 50) X(ButtonDelete, 110, 50) X(ButtonRerun, 110, 50) X(Tick, 25, 25) X(             \
                    ButtonTrigger, 110,                                                                                \
                    50) X(ButtonSave2, 110, 50)                                                                        \
                    X(ButtonSaveAs, 110, 50) X(ButtonOpen, 110, 50) X(ButtonAddTime, 110, 50) X(                       \
                        ButtonTestAlignment,                                                                           \
                        155, 50) X(ButtonStopTest, 155, 50)                                                            \
                        X(ButtonConnect, 135, 50) X(ButtonDisconnect, 135, 50) X(TickCrossLock, 25, 12)                \
                            X(ButtonRefresh, 110, 50) X(ButtonAntenna, 24, 24) X(ButtonIgnore, 110, 50) X(             \
                                ButtonPrint,                                                                           \
                                110, 50) X(Refresh, 30, 30)                                                            \
                                X(ButtonSettings, 24, 24) X(ButtonFinish, 110, 50) X(ButtonRerunSmall, 75, 34) X(      \
                                    ButtonConnectSolid,                                                                \
                                    110, 50) X(ButtonHelp, 24,                                                         \
                                               24) X(Extras, 20,                                                       \
                                                     20) X(ExtrasBlackSmall, 10,                                       \
                                                           10) X(ExtrasBlack, 20, 20)                                  \
                                    X(ButtonUpload, 110, 50) X(FrameTopLeft, 220, 70) X(ButtonUploadAll, 110, 50) X(   \
                                        ButtonBigClose,                                                                \
                                        110, 50) X(ButtonMaximize, 24,                                                 \
                                                   24) X(FieldSelection, 25,                                           \
                                                         25) X(FieldEventSelection, 100, 25)                           \
                                        X(SortGlyph, 10, 10) X(hj_icons, 15, 15) X(                                    \
                                            Warning, 15, 15) X(ButtonAddMember, 135, 50)                               \
                                            X(ButtonAdd, 110, 50) X(ButtonEdit, 110, 50) X(ButtonRevert, 110, 50) X(   \
                                                ButtonTrophy,                                                          \
                                                24, 24)                                                                \
                                                X(ButtonExport, 110, 50) X(ButtonClear, 110, 50) X(FormSmall, 210, 75) \
                                                    X(ButtonSend, 110, 50) X(ButtonBarcode, 24, 24)                    \
                                                        X(FullScreen, 15, 15) X(ButtonNonGatedSavedEvents, 110, 50) X( \
                                                            ButtonGatedSavedEvents,                                    \
                                                            110, 50) X(ButtonExportAll, 110, 50)                       \
                                                            X(ButtonImport, 110, 50) X(ButtonLogin, 110, 50) X(        \
                                                                LowIndicators, 15,                                     \
                                                                15) X(old_hj_icons, 15, 15)                            \
                                                                X(ButtonIgnoreSmall, 75, 34) X(ButtonGates, 32, 25) X( \
                                                                    ButtonSystemClose, 50, 50) X(ButtonSystemMinimize, \
                                                                                                 50, 50)               \
                                                                    X(ButtonSystemMaximize, 50, 50) X(                 \
                                                                        ButtonSystemSettings,                          \
                                                                        50,                                            \
                                                                        50) X(ButtonSystemHelp, 50, 50)                \
                                                                        X(ButtonSystemHubConnected, 50, 50) X(         \
                                                                            ButtonSystemHubDisconnected, 50,           \
                                                                            50) X(ButtonSystemSavedEvents, 50, 50)     \
                                                                            X(ButtonSystemStartLine, 50,               \
                                                                              50) X(ButtonSystemMemberStatus, 50, 50)  \
                                                                                X(ButtonSystemSetup, 50, 50) X(        \
                                                                                    ButtonSystemConsolidated, 50, 50)  \
                                                                                    X(ButtonSystemHubGPSConnected, 50, \
                                                                                      50) X(ButtonSystemVideo, 50, 50) \
                                                                                        X(ButtonSystemCheckinFinish,   \
                                                                                          50, 50)                      \
                                                                                            X(ButtonBlueSmall, 70, 25) \
                                                                                                X(ButtonBlue, 124, 44)

// The shared image lists of every screen, plus the coloured button list for
// each unit state (0 to 8). Created once at start-up; it only holds images.
class Til : public QObject
{
    Q_OBJECT
  public:
    // Needs an existing QGuiApplication, since it creates pixmaps. All lists are created and
    // filled before it returns, and it does not set il itself. A given owner deletes this object
    // through Qt's parent rule.
    explicit Til(QObject *owner = nullptr);
    // Deletes the lists by hand, because TImageList is not a QObject and has no parent to do it.
    // The named members, the state arrays and any pointer copied from them are invalid afterwards.
    ~Til() override;

// Turns an entry into a member: X(Tick, 25, 25) becomes TImageList *Tick = nullptr, and the sizes
// matter only in the constructor. Being plain members, they can be named by pointer to member, as
// TWindowShell::BindPictureButton does.
#define VLM_DECLARE_LIST(name, w, h) TImageList *name = nullptr;
    VLM_IMAGE_LISTS(VLM_DECLARE_LIST)
#undef VLM_DECLARE_LIST

    std::array<TImageList *, 9> SmallStateButtons{};
    // Indexed by unit state and nine long, so a state above 8 must not be used as an index. States
    // 0 and 3 share grey, 2 and 7 amber, and 4, 5 and 6 red; 1 has green and 8 blue.
    std::array<TImageList *, 9> StateButtons{};

    // All lists in their order.
    const QList<TImageList *> &Lists() const
    {
        // A reference to the live member, valid only while this object exists. Callers cannot add
        // or remove lists through it, but the lists themselves are not const.
        return FLists;
    }

  private:
    // The owning list, in table order; the destructor frees exactly what is in here.
    QList<TImageList *> FLists;
};

// Null until a Til is created and assigned, so code that may run earlier tests it first;
// TWindowShell shows a button's fallback text in that case.
extern Til *il;
