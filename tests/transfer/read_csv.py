#!/usr/bin/env python3
"""Reads a CSV file with Python's csv module as a spreadsheet user's script would, and
prints its rows as JSON (one array of arrays of strings)."""
import csv
import json
import sys

with open(sys.argv[1], newline="", encoding="utf-8-sig") as f:
    rows = list(csv.reader(f, strict=True))
print(json.dumps(rows, ensure_ascii=False))
