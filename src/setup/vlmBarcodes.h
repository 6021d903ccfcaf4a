#pragma once

#include "core/THVStringGrid.h"
#include "members/vlmMemberData.h"

#include <QFont>
#include <QHash>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QScrollBar;
class QWidget;
class TClickImage;
class TScrollBarSetup;

// The window's entry for one member with a usable membership number.
struct s_barcode_member
{
    bool generate = true;
    bool visible = true;
    s_member_data_ptr member;
    // Names the entry in the member grid's rows; never reused, so a row of an
    // entry that left finds nothing.
    quint64 key = 0;
};

// The values of one choice strip, each with its tick.
struct TBarcodeValueList
{
    QStringList Items;
    QList<bool> Ticked;

    void Clear()
    {
        Items.clear();
        Ticked.clear();
    }
    int Count() const { return int(Items.size()); }
    // The item equal to `value` without regard to letter case; -1 for none.
    int IndexOf(const QString &value) const;
};

// The output types, in the order of their buttons.
enum TBarcodeOutputType { botA4x8, botA4x7, botBib, botBib2, botDymo };

// The barcode window: chooses members by gender, age group and club, lays
// out their labels or bibs on a sheet, prints it and remembers whose labels
// were printed (barcode_printed.dat).
class TvlmBarcodeForm : public QWidget
{
    Q_OBJECT
  public:
    explicit TvlmBarcodeForm(QWidget *owner = nullptr);
    ~TvlmBarcodeForm() override;

    // ---- pure rules of the sheet ----
    // "*00*" for an empty ID, "*0" + ID + "*" for one character, else "*" + ID + "*".
    static QString BarcodeText(const QString &id);
    // A margin text in tenths of a millimetre: the text's 32-bit value times
    // the factor, truncated toward zero; 0 when the text is not a number.
    static float MarginValue(const QString &text);
    static int MarginTenths(const QString &text, int factor);
    static QString OutputTypeCaption(TBarcodeOutputType type);
    // A font whose character cell (ascent + descent) is `height` pixels.
    static QFont CellFont(const QString &family, int height, bool bold);
    static constexpr const char *BarcodeFontFamily = "IDAutomationC39S";
    static constexpr const char *TextFontFamily = "Tahoma";
    static constexpr const char *NewPageMarker = "-- NewPage --";
    static constexpr const char *DymoPaperName = "30334 2-1/4 in x 1-1/4 in";

    // ---- members and choices ----
    void SyncEntries();
    void BuildValueLists();
    void FillChoiceStrip(THVStringGrid *strip);
    void RebuildChoices();
    bool IsValueTicked(const TBarcodeValueList &list, const QString &value) const;
    void BuildMemberGrid();
    // The entry shown in a member grid row; none when it has left.
    s_barcode_member *EntryAtRow(int row) const;
    void UpdateGenerateHeader();
    void RefreshGrids();
    void ClearAllTicks();

    // ---- the sheet ----
    void BuildBarcodeGrid();
    void AddLabel(const s_member_data &member, int &col, int &row, int dpiX, int dpiY, int m, int colCount,
                  int indexInGroup);
    bool IsDymoPrinter();
    void SelectA4Paper();
    void SelectBibPaper();
    void SelectBib2Paper();
    void SelectDymoPaper();
    TBarcodeOutputType OutputType() const;
    bool PrintIDAsBarcode() const;

    // ---- printed-label list ----
    QString GetPrintedListPath() const;
    void SavePrintedList();
    void LoadPrintedList();
    void ApplyPrintedFlag(const QString &id, const QString &guid, const QString &printed);

    // ---- handlers ----
    void FormShow();
    void FormClose();
    void RadioButtonClick();
    void ButtonPrintClick();
    bool BarcodeGridPrintNewPage(int row);
    Qt::Alignment BarcodeGridGetAlignment(int row, int col) const;
    void EditMarginChange();
    void CheckBoxPreviewClick();
    void SelectionGridClick(THVStringGrid *strip, int col);
    void EditFilterChange();
    void EditFilterKeyDown(int key);
    void EditMarginKeyDown(int key);
    void CheckBoxHidePrintedClick();
    void CheckBoxAgeGenderGroupClick();
    void MemberGridClickCell(int row, int col);
    void MemberGridClickSort(int col);
    void ButtonMaximizeClick();
    void ButtonCloseClick();
    void ButtonHelpClick();
    void BGMouseDown(QWidget *picture, const QPoint &globalPos, Qt::MouseButton button);
    void BGMouseMove(QWidget *picture, const QPoint &globalPos);
    void BGMouseUp();
    void DefaultMouseDown();

    // The screen that opened the window; called once when it closes.
    std::function<void(void *)> ReturnCallback;
    void *ReturnData = nullptr;

    // Where the help button leads.
    static constexpr const char *HelpAddress = "https://help.tallora.com/velmora/creating-barcodes";

    // ---- state ----
    std::vector<std::unique_ptr<s_barcode_member>> Entries;
    TBarcodeValueList GenderList;
    TBarcodeValueList AgeList;
    TBarcodeValueList ClubList;
    bool Loading = false;
    bool MemberGridNeedsRebuild = false;
    bool DymoWarningArmed = false;
    // Items on the sheet at its last build.
    int LabelCount = 0;

    // ---- controls ----
    QWidget *GenderPanel = nullptr;
    THVStringGrid *GenderGrid = nullptr;
    QScrollBar *GenderScrollBar = nullptr;
    QLabel *LabelNoGender = nullptr;
    QWidget *AgePanel = nullptr;
    THVStringGrid *AgeGrid = nullptr;
    QScrollBar *AgeScrollBar = nullptr;
    QLabel *LabelNoAge = nullptr;
    QWidget *ClubPanel = nullptr;
    THVStringGrid *ClubGrid = nullptr;
    QScrollBar *ClubScrollBar = nullptr;
    QLabel *LabelNoClub = nullptr;
    QGroupBox *GroupBoxOutput = nullptr;
    QGroupBox *GroupBoxA4 = nullptr;
    QRadioButton *RadioButton3x8 = nullptr;
    QRadioButton *RadioButton3x7 = nullptr;
    QRadioButton *RadioButtonBib = nullptr;
    QRadioButton *RadioButtonBib2 = nullptr;
    QRadioButton *RadioButtonDymo = nullptr;
    QGroupBox *GroupBoxPage = nullptr;
    QRadioButton *RadioButtonContinuous = nullptr;
    QRadioButton *RadioButtonAgeGender = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    QRadioButton *RadioButtonBarcode = nullptr;
    QRadioButton *RadioButtonNumber = nullptr;
    QLabel *LabelFilter = nullptr;
    QLineEdit *EditFilter = nullptr;
    QCheckBox *CheckBoxPreview = nullptr;
    TClickImage *ButtonPrint = nullptr;
    QCheckBox *CheckBoxHidePrinted = nullptr;
    QCheckBox *CheckBoxAgeGenderGroup = nullptr;
    QLineEdit *EditLeftMargin = nullptr;
    QLineEdit *EditTopMargin = nullptr;
    THVStringGrid *MemberGrid = nullptr;
    THVStringGrid *BarcodeGrid = nullptr;
    QLabel *LabelSelectionPrompt = nullptr;
    TClickImage *ButtonHelp = nullptr;
    TClickImage *ButtonMaximize = nullptr;
    TClickImage *ButtonClose = nullptr;
    QLabel *LabelVersion = nullptr;
    QList<QLabel *> FramePictures;

  protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

  private:
    quint64 m_nextEntryKey = 1;
    QHash<quint64, s_barcode_member *> m_entryByKey;

    void createControls();
    void layoutControls();
    TBarcodeValueList *listOfStrip(const THVStringGrid *strip);
    bool drawStripCell(THVStringGrid *strip, QPainter &painter, const QRect &rect, int col, int row);
    bool drawSheetCell(QPainter &painter, const QRect &rect, int col, int row);
    void ensureRows(int minimum);

  public:
    // Print settings of the sheet as last built.
    TGridPrintSettings PrintSettings;

  private:
    // Window frame handling.
    bool m_moving = false;
    bool m_resizing = false;
    bool m_maximised = false;
    bool m_zoneRight = false;
    bool m_zoneBottom = false;
    QPoint m_offset;
    QRect m_restoreGeometry;
    std::unique_ptr<TScrollBarSetup> m_genderScroller;
    std::unique_ptr<TScrollBarSetup> m_ageScroller;
    std::unique_ptr<TScrollBarSetup> m_clubScroller;
};

extern TvlmBarcodeForm *vlmBarcodeForm;
