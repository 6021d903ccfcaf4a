#pragma once

#include "core/Hv_event_list.h"
#include "core/UnitRecord.h"

#include <QList>
#include <QObject>
#include <QString>

#include <array>
#include <functional>

class TTRegForm;

// A notification that a setter raises after it wrote its value.
using TSettingsChangeHook = std::function<void(TTRegForm *)>;

// Field types of the settings table.
#define VLM_TYPE_Bool bool
#define VLM_TYPE_Int qint32
#define VLM_TYPE_Word quint16
#define VLM_TYPE_Text QString
#define VLM_ARG_Bool bool
#define VLM_ARG_Int qint32
#define VLM_ARG_Word quint16
#define VLM_ARG_Text const QString &

// The settings store: every setting is a public field, loaded once from the
// registry when the store is created (a missing value is written back with
// its default) and changed only through its setter, which writes at once.
// It also keeps the event catalogue, the remembered and locked unit lists,
// the RFID checkpoint names and the grid column flags.
class TTRegForm : public QObject
{
    Q_OBJECT
  public:
    static constexpr int ColumnCount = 50;
    static constexpr int RaceLayoutCount = 7;
    static constexpr int FieldColumnGroups = 5;
    static constexpr int CheckpointNameCount = 10;
    static constexpr int UnitSlotCount = UnitTableSize;

    explicit TTRegForm(QObject *owner = nullptr);
    ~TTRegForm() override;

    // ---- single-valued settings ----
#define VLM_SETTING(step, key, type, field, name, def, setter) VLM_TYPE_##type field{};
#include "core/RegistrySettings.def"
#undef VLM_SETTING

#define VLM_SETTER_DECL_Plain(type, field) void Set##field(VLM_ARG_##type value);
#define VLM_SETTER_DECL_Custom(type, field) void Set##field(VLM_ARG_##type value);
#define VLM_SETTER_DECL_None(type, field)
#define VLM_SETTING(step, key, type, field, name, def, setter) VLM_SETTER_DECL_##setter(type, field)
#include "core/RegistrySettings.def"
#undef VLM_SETTING
#undef VLM_SETTER_DECL_Plain
#undef VLM_SETTER_DECL_Custom
#undef VLM_SETTER_DECL_None

    // ---- lists ----
    QList<s_event_entry> EventList;
    std::array<s_unit_data, UnitSlotCount> RememberedUnits{};
    std::array<s_unit_data, UnitSlotCount> LockedUnits{};
    std::array<QString, CheckpointNameCount> RFIDCheckpointNames;
    std::array<std::array<bool, ColumnCount>, FieldColumnGroups> FieldColumns{};
    std::array<bool, ColumnCount> RegColumns{};
    // Rows 0 to 6: one per race layout; row 7: the consolidated grid;
    // row 8: the race consolidated grid.
    std::array<std::array<bool, ColumnCount>, RaceLayoutCount + 2> RFIDColumns{};
    qint32 ColumnsLayout = 1;

    TSettingsChangeHook ChangeHook1;
    TSettingsChangeHook ChangeHook2;
    TSettingsChangeHook ChangeHook3;

    // ---- passwords (held scrambled) ----
    QString GetPassword() const;
    QString GetCentrePassword() const;
    static QString EncodePassword(const QString &plain);
    static QString DecodePassword(const QString &scrambled);

    // ---- unit lists, column flags, checkpoint names ----
    // An index out of range reads as the empty value and writes nothing.
    void SetUnit(int n, s_unit_data unit);
    s_unit_data GetLockedUnit(int n) const;
    void SetLockedUnit(int n, s_unit_data unit);
    bool GetRFIDColumn(int layout, int column) const;
    void SetRFIDColumn(int layout, int column, bool value);
    bool GetRFIDConsolidatedColumn(int column) const;
    void SetRFIDConsolidatedColumn(int column, bool value);
    bool GetRFIDRaceConsolidatedColumn(int column) const;
    void SetRFIDRaceConsolidatedColumn(int column, bool value);
    QString GetRFIDCheckpointName(int n) const;
    void SetRFIDCheckpointName(int n, const QString &name);
    // The columns layout flag keeps its start value (see the source).
    void SetColumnsLayout(qint32 value);

    // ---- event catalogue ----
    s_event_entry GetEvent(int index) const;
    void SetEvent(int index, s_event_entry entry);
    void StoreEvent(int index, int *storedIndex, s_event_entry entry);
    void SetEventType(int index, quint8 type);
    void RestoreEventDefaultType(int index);
    void RestoreDefaultGatedEvents();
    void RestoreDefaultNonGatedEvents();
    void RestoreDefaultFieldEvents();
    void RestoreDefaultEventSelection();

    // The defaults of the RFID column flags of one race layout.
    static bool DefaultRFIDColumn(int layout, int column);

  private:
    void SetDefaults(bool lateDefaults);
    void LoadStep(int step);
    void LoadColumnFlags();
    void LoadCheckpointNames();
    void LoadEventList();
    void LoadUnitLists();
    QString TodayText() const;
    QString MemberFileDefault() const;
};

extern TTRegForm *TRegForm;
