"""Writes the reports page's fixtures into the folder given: a workbook template with a merged
two-row header, a long note beside empty cells, a hidden column and a filling marker; a Word and
a text template; a workbook whose total row sums the filled rows; a Word template with markers in
a table cell and in a long paragraph; and the SQLite file their datasets read. With --rows N --cols M it writes
instead a large workbook template and a table of N rows of M columns (for the page's bench)."""
import argparse
import os
import sqlite3

import docx
import openpyxl

LONG_NOTE = "A long note that runs on over the empty cells to its right"
SALES = [("north", 2024, 10.5, "s1"), ("south", 2024, 20.0, "s2"), ("east", 2024, 30.25, "s3"),
         ("west", 2023, 7.0, "s4")]


def workbook(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Report"
    ws["A1"], ws["B1"], ws["C1"], ws["D1"], ws["E1"] = "Region", "Amount", "Secret", "Extra", "Last"
    ws.merge_cells("A1:A2")
    ws["B2"] = LONG_NOTE
    ws["E2"] = "stop"
    ws["A3"] = "{% sales vfill %}"
    ws.column_dimensions["C"].hidden = True
    ws.column_dimensions["B"].width = 10
    wb.save(path)


def word(path):
    document = docx.Document()
    document.add_paragraph("Top region: {% top %}")
    document.add_paragraph("Year {%=year%}")
    document.save(path)


def formula_workbook(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws["A1"], ws["B1"] = "Region", "Amount"
    ws["A2"] = "{% sales vfill %}"
    ws["A3"], ws["B3"] = "Total", "=SUM(B2:B2)"
    wb.save(path)


def word_markers(path):
    document = docx.Document()
    table = document.add_table(rows=1, cols=2)
    table.cell(0, 0).text = "Top"
    table.cell(0, 1).text = "{% top %}"
    document.add_paragraph("A paragraph long enough to run past the dialog's width: " * 3 + "{% top %}")
    document.save(path)


def database(path, rows):
    if os.path.exists(path):
        os.remove(path)
    connection = sqlite3.connect(path)
    connection.execute("CREATE TABLE sales (region TEXT, yr INTEGER, amount REAL, secret TEXT)")
    connection.executemany("INSERT INTO sales VALUES (?,?,?,?)", rows)
    connection.commit()
    connection.close()


def large(folder, rows, cols):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Big"
    for c in range(cols):
        ws.cell(row=1, column=c + 1, value=f"Column {c + 1}")
    ws["A2"] = "{% big vfill %}"
    wb.save(os.path.join(folder, "big.xlsx"))
    path = os.path.join(folder, "big.db")
    if os.path.exists(path):
        os.remove(path)
    connection = sqlite3.connect(path)
    names = ", ".join(f"c{c + 1}" for c in range(cols))
    connection.execute(f"CREATE TABLE big ({names})")
    connection.executemany(f"INSERT INTO big VALUES ({', '.join('?' * cols)})",
                           ([f"r{r}c{c}" if c % 2 else r * cols + c for c in range(cols)]
                            for r in range(rows)))
    connection.commit()
    connection.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--rows", type=int)
    parser.add_argument("--cols", type=int, default=10)
    args = parser.parse_args()
    os.makedirs(args.folder, exist_ok=True)
    if args.rows:
        large(args.folder, args.rows, args.cols)
        return
    workbook(os.path.join(args.folder, "report.xlsx"))
    word(os.path.join(args.folder, "report.docx"))
    formula_workbook(os.path.join(args.folder, "formula.xlsx"))
    word_markers(os.path.join(args.folder, "markers.docx"))
    with open(os.path.join(args.folder, "report.txt"), "w", encoding="utf-8") as out:
        out.write("Top region: {% top %}\nYear {%=year%}\n")
    database(os.path.join(args.folder, "sales.db"), SALES)


if __name__ == "__main__":
    main()
