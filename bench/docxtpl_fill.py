#!/usr/bin/python3
"""Fills a Word template with docxtpl for the comparison in docx_fill_bench.

Usage: docxtpl_fill.py TEMPLATE OUTPUT ROWS COLS. The context is the bench's dataset: wide.rI.cJ
holds I*100+J. Prints the seconds spent loading, rendering and saving (best of three)."""
import sys
import time

from docxtpl import DocxTemplate


def main():
    template, output, rows, cols = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    wide = {"r%d" % r: {"c%d" % c: r * 100 + c for c in range(1, cols + 1)}
            for r in range(1, rows + 1)}
    best = None
    for _ in range(3):
        start = time.perf_counter()
        doc = DocxTemplate(template)
        doc.render({"wide": wide})
        doc.save(output)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    print("%.6f" % best)


if __name__ == "__main__":
    main()
