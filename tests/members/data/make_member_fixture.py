#!/usr/bin/env python3
"""Writes members_fixture.xlsx from hand-written workbook XML, so that the
member import is tested against a workbook that our own writer did not make.
The CSV twin (members_fixture.csv) holds the same rows."""
import zipfile

CONTENT_TYPES = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="xml" ContentType="application/xml"/>
<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>
<Override PartName="/xl/worksheets/members.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>
<Override PartName="/xl/worksheets/notes.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>
<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>
<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>
</Types>"""

ROOT_RELS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>
</Relationships>"""

# The member sheet is listed first but is not sheet1.xml: the reader must
# follow the relationships.
WORKBOOK = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">
<sheets><sheet name="Members" sheetId="2" r:id="rId7"/><sheet name="Notes" sheetId="1" r:id="rId3"/></sheets>
</workbook>"""

WORKBOOK_RELS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/notes.xml"/>
<Relationship Id="rId7" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/xl/worksheets/members.xml"/>
<Relationship Id="rId8" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>
<Relationship Id="rId9" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>
</Relationships>"""

# Style 1 shows numbers as dates (built-in format 14).
STYLES = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<cellXfs count="2"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/><xf numFmtId="14" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/></cellXfs>
</styleSheet>"""

STRINGS = ["Race No", "First Name", "Last Name", "RFID", "Email", "Age", "Gender", "Club",
           "Status", "Wave", "Wave Time", "DoB", "Tag No",
           "Jane", "Citizen", "e200abcd", "jane@example.org", "F", "Riverside, North", "OK",
           "9:00", "T1", "Zo\u00eb", "O'Brien", "M", "Lakes", "Li", "Wei", "E200FFFF", "Racing",
           "After", "Gap"]


def sst(text):
    return STRINGS.index(text)


def shared_strings():
    items = []
    for text in STRINGS:
        if text == "Riverside, North":
            # Rich text in two runs, with a phonetic run that is not cell text.
            items.append('<si><r><t>Riverside,</t></r><r><rPr><b/></rPr><t xml:space="preserve"> North</t></r>'
                         '<rPh sb="0" eb="1"><t>x</t></rPh></si>')
        else:
            items.append("<si><t>%s</t></si>" % text.replace("&", "&amp;"))
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="%d" uniqueCount="%d">%s</sst>'
            % (len(STRINGS), len(STRINGS), "".join(items)))


def s(ref, text):
    return '<c r="%s" t="s"><v>%d</v></c>' % (ref, sst(text))


HEADER = ["Race No", "First Name", "Last Name", "RFID", "Email", "Age", "Gender", "Club",
          "Status", "Wave", "Wave Time", "DoB", "Tag No"]
COLS = "ABCDEFGHIJKLM"


def header_row(r):
    return '<row r="%d">%s</row>' % (r, "".join(s("%s%d" % (COLS[i], r), h) for i, h in enumerate(HEADER)))


ROWS = [
    header_row(1),
    # Race No as a number, age as a number, wave as a number.
    '<row r="2">' + '<c r="A2"><v>42</v></c>' + s("B2", "Jane") + s("C2", "Citizen") + s("D2", "e200abcd")
    + s("E2", "jane@example.org") + '<c r="F2"><v>12</v></c>' + s("G2", "F") + s("H2", "Riverside, North")
    + s("I2", "OK") + '<c r="J2"><v>1</v></c>' + s("K2", "9:00") + '<c r="L2" t="inlineStr"><is><t>01/02/2010</t></is></c>'
    + s("M2", "T1") + '</row>',
    # Cells without references; the date of birth is a date-styled serial.
    '<row r="3"><c><v>7</v></c>' + '<c t="s"><v>%d</v></c><c t="s"><v>%d</v></c>' % (sst("Zo\u00eb"), sst("O'Brien"))
    + '<c/><c/><c><v>14</v></c><c t="s"><v>%d</v></c><c t="s"><v>%d</v></c>' % (sst("M"), sst("Lakes"))
    + '<c/><c><v>2</v></c><c/><c s="1"><v>40210</v></c></row>',
    header_row(4),
    # A number kept as text, and an empty cell written out.
    '<row r="5"><c r="A5" t="inlineStr"><is><t>0101</t></is></c>' + s("B5", "Li") + s("C5", "Wei")
    + s("D5", "E200FFFF") + '<c r="E5" t="str"><v></v></c><c r="F5"><v>9</v></c>' + s("G5", "F") + s("H5", "Lakes")
    + s("I5", "Racing") + '</row>',
    # Row 6 is empty: the row after it is never read.
    '<row r="7"><c r="A7"><v>99</v></c>' + s("B7", "After") + s("C7", "Gap") + '</row>',
]

SHEET = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
         '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>%s</sheetData></worksheet>'
         % "".join(ROWS))

NOTES = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
         '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'
         '<row r="1"><c r="A1" t="inlineStr"><is><t>Not the member sheet</t></is></c></row></sheetData></worksheet>')

with zipfile.ZipFile("members_fixture.xlsx", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("[Content_Types].xml", CONTENT_TYPES)
    z.writestr("_rels/.rels", ROOT_RELS)
    z.writestr("xl/workbook.xml", WORKBOOK)
    z.writestr("xl/_rels/workbook.xml.rels", WORKBOOK_RELS)
    z.writestr("xl/styles.xml", STYLES)
    z.writestr("xl/sharedStrings.xml", shared_strings())
    z.writestr("xl/worksheets/members.xml", SHEET)
    z.writestr("xl/worksheets/notes.xml", NOTES)
