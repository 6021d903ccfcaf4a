/*
 * Turns a compile-time table of plain rows into the catalogue of sports events exported as
 * BuiltInEvents. The path is one way: kRows holds the literals, builtIn converts one row into an
 * s_event_entry with QString fields, buildTable does so for each index in order, and the result
 * initialises the constant array once at program start. Position is kept throughout, so entry i of
 * the catalogue is row i of the table. No lookup or later change takes place here; a built-in
 * event is altered by editing its row.
 */
#include "core/Hv_event_list.h"

namespace {

// Arguments come in the same order as the members of Row. Four neighbouring parameters are const
// char * and three are quint8, so two swapped values of the same kind still compile and end up in
// the wrong field. The entry fields not set here, from centre_guid to subCategory, stay empty; the
// defaulted operator== compares those as well, so a copy with its rules text filled in no longer
// equals its built-in entry.
s_event_entry builtIn(const char *name, const char *guid, const char *uom, const char *category, quint8 type,
                      quint8 defaultType, quint8 recordType)
{
    s_event_entry e;
    // fromLatin1 takes each byte as one character. The table's texts are plain ASCII, for which
    // this is exact; a letter beyond ASCII saved as UTF-8 would arrive as two or more wrong
    // characters, so such a name would need fromUtf8 here.
    e.name = QString::fromLatin1(name);
    // Kept as text in the row's own form, lower case with hyphens and no braces. QUuid::toString()
    // adds braces by default, so a comparison with its result needs the WithoutBraces form.
    e.guid = QString::fromLatin1(guid);
    e.uom = QString::fromLatin1(uom);
    e.category = QString::fromLatin1(category);
    // The type in force at the start and the type to go back to are separate values. For row 1,
    // "100H", they are 1 and 2: the event begins in no list, while the default selection puts it
    // on the gated one. For row 2, "100m", both are 2, so it begins on that list.
    e.type = type;
    e.default_type = defaultType;
    e.record_type = recordType;
    return e;
}

// Mirrors the entry's built-in fields with pointers in place of QString. That keeps it a literal
// type, so kRows can be constexpr and is complete before any start-up code runs. The pointers
// refer to string literals, which live as long as the program, so nothing is owned or freed.
// Members are filled by position from the braces in kRows: reordering them here without reordering
// every row would move values into other fields, and would compile silently where the types agree.
struct Row
{
    const char *name;
    // Empty in row 0 alone; every other row has one. Nothing compares the rows with each other, so
    // a GUID pasted in twice would compile unnoticed.
    const char *guid;
    // Set row by row, not derived from distance or category: "200m" has "ss.ss", while "200m
    // Walk", also "running", has "m.ss.ss" with a place for minutes.
    const char *uom;
    // Empty in row 0 and in rows 125 to 129, such as "OnTrack" and "Multi", so a reader of the
    // catalogue has to cope with an event that has no category.
    const char *category;
    // Holds the header's EventType values as plain numbers. In this table it is either 1 or the
    // same as defaultType; only rows 2, 10, 75, 94, 119 and 124 start with a list bit set. A
    // number above 255 in the braces is a narrowing error and does not compile.
    quint8 type;
    quint8 defaultType;
    // Decides which of two results wins: with 1, as for "100m", 12.50 beats 12.80; with 2, as for
    // "Long Jump", 5.10 beats 4.90. Row 0 has 0, so neither direction counts as better.
    quint8 recordType;
};

// name, GUID at the results service, result format, category, type,
// default type, better direction.
constexpr Row kRows[BuiltInEventCount] = {
    {"Select Event", "", "", "", 1, 1, 0},                                                     // 0
    {"100H", "ab33f041-e2a2-583b-83a7-c0e26395a123", "ss.ss", "running", 1, 2, 1},             // 1
    {"100m", "6d8a7db5-1954-5b7c-8692-9e6c568d5843", "ss.ss", "running", 2, 2, 1},             // 2
    {"100m Hurdles", "ba5ca504-6f78-58b3-9917-6c572766b5de", "ss.ss", "running", 1, 2, 1},     // 3
    {"110H", "706c37f2-d381-5d75-8c47-172408baae44", "ss.ss", "running", 1, 2, 1},             // 4
    {"110m Hurdles", "ae0cfecf-4ec3-5a5b-8fca-1f5303fe79fa", "ss.ss", "running", 1, 2, 1},     // 5
    {"120HC", "f2940e8f-fd1c-54ef-8522-c87eaa9fc97a", "ss.ss", "running", 1, 2, 1},            // 6
    {"145m", "f8b93785-ffcc-57ab-a11a-01c1d5ee497d", "ss.ss", "running", 1, 2, 1},             // 7
    {"150m", "2094b1a8-3d39-5ddd-aeb7-a8680beb5cab", "ss.ss", "running", 1, 2, 1},             // 8
    {"200H", "26e3f33d-4d5c-5775-acdd-164d1a504ae7", "ss.ss", "running", 1, 2, 1},             // 9
    {"200m", "bd70f36a-28fd-556f-b62a-9dbe0538deea", "ss.ss", "running", 2, 2, 1},             // 10
    {"200m Hurdles", "14ebc082-a3fa-5eff-a939-5c767877b8ba", "ss.ss", "running", 1, 2, 1},     // 11
    {"20m", "8af893cb-3739-50ec-991f-921800787de8", "ss.ss", "running", 1, 2, 1},              // 12
    {"250m", "8e99ad4b-7bbe-51e6-a808-70e7ca20fe59", "m.ss.ss", "running", 1, 2, 1},           // 13
    {"300H", "692a7f1b-52e9-5353-ba14-5e2b1e077d0f", "m.ss.ss", "running", 1, 2, 1},           // 14
    {"300m", "a7ed0c05-fafc-50e9-a111-2aab4548aa43", "m.ss.ss", "running", 1, 2, 1},           // 15
    {"300m Hurdles", "bfecd1f5-5350-51e8-9ab1-15989d34d158", "m.ss.ss", "running", 1, 2, 1},   // 16
    {"400H", "e92ba511-3308-598b-b146-db62ec88de50", "m.ss.ss", "running", 1, 2, 1},           // 17
    {"400m", "540a643b-a91c-5363-9a25-b14a5d306996", "m.ss.ss", "running", 1, 2, 1},           // 18
    {"4x medley", "8e2ee2f7-0c90-5217-8839-a542067f660f", "m.ss.ss", "running", 1, 2, 1},      // 19
    {"4x100m", "22691bff-5433-54c3-9fd5-3c1d9d545b36", "m.ss.ss", "running", 1, 2, 1},         // 20
    {"4x200m", "15705817-ba8b-5bd3-b736-e6e7d1429443", "m.ss.ss", "running", 1, 2, 1},         // 21
    {"4x400m", "a8675149-e809-5c75-a6fd-1b35342380d3", "m.ss.ss", "running", 1, 2, 1},         // 22
    {"4x70m", "f7bfb5a8-e822-5524-9ab5-8f9f5699fff8", "m.ss.ss", "running", 1, 2, 1},          // 23
    {"50H", "7fae487e-3153-553c-91b3-5a16987b07e1", "ss.ss", "running", 1, 2, 1},              // 24
    {"50m", "0fd21db1-f991-512b-9214-0f7479ccf200", "ss.ss", "running", 1, 2, 1},              // 25
    {"60H", "0365ca96-8c11-506b-a6ea-372c3ba488e8", "ss.ss", "running", 1, 2, 1},              // 26
    {"60m", "073cb28c-4fb6-53fe-a4ae-c01b32b55c43", "ss.ss", "running", 1, 2, 1},              // 27
    {"60m Hurdles", "2ee8b8e3-a4a9-5e7b-bbb9-f53b7291cd9a", "ss.ss", "running", 1, 2, 1},      // 28
    {"60m M/Hurdles", "ce5b25c7-945b-5376-a31e-ecb97dd18e2a", "ss.ss", "running", 1, 2, 1},    // 29
    {"60m mini hurdles", "07d13ba0-0015-5dea-a13d-72b4dc8afcdb", "ss.ss", "running", 1, 2, 1}, // 30
    {"60MH", "bfd780b0-5629-5f92-ba73-485350498bc3", "ss.ss", "running", 1, 2, 1},             // 31
    {"70m", "5b430597-daa2-5bd2-a793-b5b712923af5", "ss.ss", "running", 1, 2, 1},              // 32
    {"80H", "4e5d6ebf-e978-57c8-9b8e-e1d08022632c", "ss.ss", "running", 1, 2, 1},              // 33
    {"80m", "b1d3886b-923a-5c51-9fe2-7d34c0fc73ab", "ss.ss", "running", 1, 2, 1},              // 34
    {"80m Hurdles", "4efb81bf-8580-582b-a2a1-132176f7c54b", "ss.ss", "running", 1, 2, 1},      // 35
    {"80M mini H", "85393570-ce2b-56e0-9dbc-8c51131d1ee9", "ss.ss", "running", 1, 2, 1},       // 36
    {"80mH", "df46c53a-327c-5084-9809-f417ac64acba", "ss.ss", "running", 1, 2, 1},             // 37
    {"90H", "bdc6d157-e7b0-5b9f-94a8-dc2c3043f9f1", "ss.ss", "running", 1, 2, 1},              // 38
    {"90m", "1ea33c90-cd14-5723-8845-ef23dd6074e8", "ss.ss", "running", 1, 2, 1},              // 39
    {"90m Hurdles", "e5c3b25c-c287-5c8f-a3dd-29dc38c5b7d4", "ss.ss", "running", 1, 2, 1},      // 40
    {"1000 SC", "12199183-5383-53e6-b06d-31824f77f75a", "m.ss.ss", "running", 1, 4, 1},        // 41
    {"1000cc", "922c6701-8815-5330-b2b4-137cf576118b", "m.ss.ss", "running", 1, 4, 1},         // 42
    {"1100m", "a4d2c44e-0322-52aa-89b9-e67e3241b16e", "m.ss.ss", "running", 1, 4, 1},          // 43
    {"1100m Walks", "a1df5996-76f7-5be4-9c54-cad64258041d", "m.ss.ss", "running", 1, 4, 1},    // 44
    {"1100w", "61830da5-7533-55ec-b99f-cf983ae92c89", "m.ss.ss", "running", 1, 4, 1},          // 45
    {"1500cc", "2ec41eba-0d40-5f86-9066-afccc13fa787", "mm.ss.ss", "running", 1, 4, 1},        // 46
    {"1500m", "4b53e44a-1441-5cee-af90-a2b0c6b0a933", "m.ss.ss", "running", 1, 4, 1},          // 47
    {"1500m CC", "01ef6d5a-d733-55a0-ba9f-d031a62fabde", "mm.ss.ss", "running", 1, 4, 1},      // 48
    {"1500m Walks", "14adce6b-cebf-54e9-ac49-cb4f6c7ce888", "mm.ss.ss", "running", 1, 4, 1},   // 49
    {"1500w", "a91127c9-3335-5a49-a2e1-0ac43e69df91", "mm.ss.ss", "running", 1, 4, 1},         // 50
    {"2000cc", "08ed944b-f381-5d62-984a-31c9fb55c303", "mm.ss.ss", "running", 1, 4, 1},        // 51
    {"200m Walk", "e35c32a1-1ae2-571c-a856-d27e3ecc7707", "m.ss.ss", "running", 1, 4, 1},      // 52
    {"200w", "1c040c15-ca29-5606-a07c-4757863a93e2", "m.ss.ss", "running", 1, 4, 1},           // 53
    {"3000cc", "7d58723e-cf14-5185-9026-c69dc15e239f", "mm.ss.ss", "running", 1, 4, 1},        // 54
    {"3000m", "f9b9aead-14b1-5b01-a001-34f0980971cd", "mm.ss.ss", "running", 1, 4, 1},         // 55
    {"3000w", "f1c4560d-11e2-5e1e-a8a5-728c1d826443", "mm.ss.ss", "running", 1, 4, 1},         // 56
    {"300m Walk", "c9dfa50b-b5db-54a8-a016-bdce0abc553e", "mm.ss.ss", "running", 1, 4, 1},     // 57
    {"300w", "efa370a6-831c-5862-a810-c27777e59688", "m.ss.ss", "running", 1, 4, 1},           // 58
    {"400m walk", "99fd033b-4901-52af-bb9b-20a5888d7621", "m.ss.ss", "running", 1, 4, 1},      // 59
    {"400sc", "ad2943c4-45ab-5bf7-9202-0414cf82bfa7", "m.ss.ss", "running", 1, 4, 1},          // 60
    {"4x100u", "f4206167-1587-5c07-a7aa-e5c4125231e6", "m.ss.ss", "running", 1, 4, 1},         // 61
    {"4x200u", "71314482-6fb1-58b8-9c79-ab29e2eedb7b", "m.ss.ss", "running", 1, 4, 1},         // 62
    {"4x400u", "f28f6d6f-8be5-517d-bda5-5779a524cada", "m.ss.ss", "running", 1, 4, 1},         // 63
    {"500cc", "ec7c0c6a-f371-54ae-a98f-094cf5882b40", "mm.ss.ss", "running", 1, 4, 1},         // 64
    {"500m", "702639f8-36f6-5789-8442-d3265ddb75ea", "m.ss.ss", "running", 1, 4, 1},           // 65
    {"500m Walk", "0d8bffad-8af3-5761-8b86-9f85a9228bca", "m.ss.ss", "running", 1, 4, 1},      // 66
    {"500w", "ec9e3b04-042c-543a-83af-ba97510002a8", "m.ss.ss", "running", 1, 4, 1},           // 67
    {"600 SC", "d699a479-5e57-5675-a150-cf39d72f0266", "m.ss.ss", "running", 1, 4, 1},         // 68
    {"600m", "cf01d334-d2d2-5fcc-98c9-2a8f02581394", "m.ss.ss", "running", 1, 4, 1},           // 69
    {"700m", "b1ea6b54-8f90-5b99-9068-88edd7183e78", "m.ss.ss", "running", 1, 4, 1},           // 70
    {"700m Walk", "a5a0e22f-6b6b-51e2-be78-9ddd0c6d1257", "m.ss.ss", "running", 1, 4, 1},      // 71
    {"700m Walks", "e3484f26-546b-58aa-938a-5288e4adc004", "m.ss.ss", "running", 1, 4, 1},     // 72
    {"700w", "525f51d4-1a1a-52b6-a2f4-9a6c20d28bac", "m.ss.ss", "running", 1, 4, 1},           // 73
    {"800cc", "a05e6f49-16c3-5cf9-9165-71bf5c43989c", "mm.ss.ss", "running", 1, 4, 1},         // 74
    {"800m", "6f5d7748-c71c-5a54-9470-a5a3d2676c0f", "m.ss.ss", "running", 4, 4, 1},           // 75
    {"800MR", "8e2525dc-2aed-5cfe-97fc-a1f238aad4f8", "mm.ss.ss", "running", 1, 4, 1},         // 76
    {"800w", "9c70c9ac-c028-5faa-abcc-d53aee8a1b5e", "mm.ss.ss", "running", 1, 4, 1},          // 77
    {"CC", "fcc97a82-5438-5d46-afda-38f87fa3743b", "mm.ss.ss", "running", 1, 4, 1},            // 78
    {"Steeple", "4b6bdcf1-b9ca-5fb3-a905-7faf1b738082", "m.ss.ss", "running", 1, 4, 1},        // 79
    {"Steeplechase", "fe578e27-eb0f-598d-94d5-bb59413c5ac4", "m.ss.ss", "running", 1, 4, 1},   // 80
    {"eggNspoon", "a29cd366-3da0-5777-b1cb-1fb764f9ccc6", "ss.ss", "running", 1, 8, 1},        // 81
    {"Vortex", "eba6b1c6-aa9b-59c7-b9d1-48a5481db477", "m.mm", "throwing", 1, 8, 1},           // 82
    {"Shot Put", "1f43f5af-32fa-5447-8177-f2e683e6361b", "mm.mm", "throwing", 1, 8, 2},        // 83
    {"Javelin", "a95ef82b-14a4-5bcb-8a8c-d9210a041436", "mm.mm", "throwing", 1, 8, 2},         // 84
    {"Turbo Javelin", "e704dd8d-c89e-580c-bf09-0527a494eff2", "mm.mm", "throwing", 1, 8, 2},   // 85
    {"Long Jump", "1c897309-936a-51de-b083-7e21669cf8de", "m.mm", "jumping", 1, 8, 2},         // 86
    {"Triple Jump", "4bedcdcc-c417-5f7c-b8fd-d96e8fe56699", "mm.mm", "jumping", 1, 8, 2},      // 87
    {"High Jump Scissor", "1bfddcb4-c412-5a1a-a2f2-dfa88e85e2da", "m.mm", "jumping", 1, 8, 2}, // 88
    {"High Jump Fosbury", "2faf72d9-65db-58f7-bdee-35d64a04707a", "m.mm", "jumping", 1, 8, 2}, // 89
    {"TJAV", "585b10f5-965f-5c34-bf78-8ff9066d6e79", "mm.mm", "throwing", 1, 8, 2},            // 90
    {"DISC", "cccb9b46-9952-5e59-92d7-b7b7b4c40264", "mm.mm", "throwing", 1, 8, 2},            // 91
    {"Walk", "a8e47942-0b22-52af-9e08-9ab00701de45", "mm.ss.ss", "running", 1, 8, 1},          // 92
    {"High Jump", "78b8c9f2-e6ac-5058-931d-d73b28d20104", "m.mm", "jumping", 1, 8, 2},         // 93
    {"SP", "82186227-b2fc-5744-8457-c0d53af97516", "mm.mm", "throwing", 8, 8, 2},              // 94
    {"Ball Throw", "24e202cf-9686-5a1c-a76c-57029b97e482", "mm.mm", "throwing", 1, 8, 2},      // 95
    {"SLJ", "6f765400-7665-5014-a8fb-c2c86b76bc72", "m.mm", "jumping", 1, 8, 2},               // 96
    {"KJ", "3571ca92-2098-5c01-8f2d-09a23c7f9355", "m.mm", "jumping", 1, 8, 2},                // 97
    {"STJ", "fe533693-6fd4-5755-8cfc-a9ab77fed325", "mm.mm", "jumping", 1, 8, 2},              // 98
    {"Shot 3kg", "225b7700-6e82-5afc-a20c-76c3aa6bb90a", "mm.mm", "throwing", 1, 8, 2},        // 99
    {"Javelin 400g", "a83869c6-e0aa-5529-8ffb-da0a7c374900", "mm.mm", "throwing", 1, 8, 2},    // 100
    {"Discus", "1482cdbe-0aff-5659-b081-e88b4acd9872", "mm.mm", "throwing", 1, 8, 2},          // 101
    {"Javelin 500g", "279cb1e4-11d3-5fd8-b003-882c594fbeb7", "mm.mm", "throwing", 1, 8, 2},    // 102
    {"Fly Hi Javelin", "a0940f84-14b4-5144-9f50-b202dbc0e336", "mm.mm", "throwing", 1, 8, 2},  // 103
    {"AWD100m", "9b3cc62d-7280-5f9c-8e88-e13c4df412c2", "ss.ss", "running", 1, 2, 1},          // 104
    {"AWD1100w", "deb34aad-0468-541f-bd37-be9e715a9d91", "mm.ss.ss", "running", 1, 4, 1},      // 105
    {"AWD1500m", "1239ccfe-fcfa-5413-bddb-0aa6edeb884a", "mm.ss.ss", "running", 1, 4, 1},      // 106
    {"AWD1500w", "b20b8199-ebc1-5ed4-b83e-c6b7959e39d4", "mm.ss.ss", "running", 1, 4, 1},      // 107
    {"HJ", "f41f14b8-94c7-5cff-ba7f-bc0f96fbd31a", "m.mm", "jumping", 1, 8, 2},                // 108
    {"AWD200m", "9048cea3-7598-5ab0-9407-50b56cee62e0", "ss.ss", "running", 1, 2, 1},          // 109
    {"AWD300m", "554acb49-4811-52d3-9f73-80bc7d2bb221", "m.ss.ss", "running", 1, 2, 1},        // 110
    {"AWD400m", "2317603e-baf9-5f32-84f7-9f39ed09dbf5", "m.ss.ss", "running", 1, 2, 1},        // 111
    {"AWD50m", "1ca12181-7ddf-5b8e-8a89-a062385ee3d1", "ss.ss", "running", 1, 2, 1},           // 112
    {"AWD700m", "abfdd348-6a83-57ff-bf28-78e97b114baa", "m.ss.ss", "running", 1, 4, 1},        // 113
    {"AWD700w", "8bc8bcd0-d38b-5ee9-b695-dec4275a1ff4", "m.ss.ss", "running", 1, 4, 1},        // 114
    {"AWD70m", "cefd438b-0dae-5f3f-9aa2-0e263f1daed4", "ss.ss", "running", 1, 2, 1},           // 115
    {"AWD800m", "4373d6cc-3d30-5f21-bf76-f2fdf5a38f8c", "m.ss.ss", "running", 1, 4, 1},        // 116
    {"AWDDiscus", "1423cd6d-392d-5c3e-9d91-8cfea8b722b4", "m.mm", "throwing", 1, 8, 2},        // 117
    {"AWDHJ", "8fa44063-c5b7-55e5-8ea3-99ab6358a234", "m.mm", "jumping", 1, 8, 2},             // 118
    {"LJ", "ff8db2e9-6f56-5c1c-8ab7-c1c1c35aab09", "m.mm", "jumping", 8, 8, 2},                // 119
    {"AWDJav", "6dbe42b6-2727-59b6-8a54-c8d9eb9e658c", "mm.mm", "throwing", 1, 8, 2},          // 120
    {"AWDLJ", "4b36ba43-d8e2-5f86-818f-bcaa6b3bb6e7", "m.mm", "jumping", 1, 8, 2},             // 121
    {"AWDSP", "218ff433-2192-5976-8002-490a27e9fd39", "mm.mm", "throwing", 1, 8, 2},           // 122
    {"AWDTJ", "859eef4b-f5c5-586f-9466-5e7c769d452e", "mm.mm", "jumping", 1, 8, 2},            // 123
    {"TJ", "4d97f056-39b2-5a41-b625-ba1036c051ad", "mm.mm", "jumping", 8, 8, 2},               // 124
    {"OnTrack", "d2286bbb-72b3-50fc-a80c-41f36d2bb9f4", "mm.mm", "", 1, 8, 2},                 // 125
    {"OtherClub", "1731ee34-45f3-5077-939f-b635b3f8f12c", "mm.mm", "", 1, 8, 2},               // 126
    {"Skill-1", "cdeb57de-f1e8-5add-9f8c-34b5f47585d1", "mm.mm", "", 1, 8, 2},                 // 127
    {"Skill-2", "766d184d-09cf-5dc1-b7ea-37c61e63842e", "mm.mm", "", 1, 8, 2},                 // 128
    {"Multi", "f6abd330-2f73-567b-bdd9-23deee197ad2", "mm.mm", "", 1, 8, 2},                   // 129
    {"Jav", "cfe2f253-6d7c-595b-8dd7-215fddaaccea", "mm.mm", "throwing", 1, 8, 2},             // 130
    {"Medley", "16e736aa-411d-5fc7-a41a-baaa1af8abf6", "mm.mm", "running", 1, 4, 1},           // 131
};

// Runs once, from the initialiser of BuiltInEvents. It reads only the constexpr kRows, so it
// depends on no other object that has to be constructed at start-up first.
std::array<s_event_entry, BuiltInEventCount> buildTable()
{
    std::array<s_event_entry, BuiltInEventCount> table;
    // The same constant sizes kRows, the result and this loop, so the index stays inside both
    // arrays. A surplus row is a compile error, but a missing one is not: the tail of kRows is
    // then zero-filled, its null pointers become empty strings and its type is 0, not 1. Adding an
    // event therefore takes both the new row and a BuiltInEventCount raised by one. A row inserted
    // in the middle shifts all later ones: put at 3, it moves "100m Hurdles" to 4.
    for (int i = 0; i < BuiltInEventCount; ++i) {
        const Row &r = kRows[i];
        table[i] = builtIn(r.name, r.guid, r.uom, r.category, r.type, r.defaultType, r.recordType);
    }
    return table;
}

} // namespace

// The QString members make this a run-time initialisation at program start. The order between
// source files is not fixed, so the constructor of a global object elsewhere may still find empty
// strings and zeros here; code running from main onwards sees the full table. The header's extern
// declaration gives this const array external linkage; without that include the name would be
// local to this file and its users would fail to link.
const std::array<s_event_entry, BuiltInEventCount> BuiltInEvents = buildTable();
