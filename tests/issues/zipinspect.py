#!/usr/bin/env python3
"""Reads a zip archive with Python's zipfile and prints what it found as JSON:
every entry's header fields and content, plus the result of the CRC check."""
import base64
import json
import sys
import zipfile

with zipfile.ZipFile(sys.argv[1]) as archive:
    entries = []
    for info in archive.infolist():
        entries.append({
            "name": info.filename,
            "method": info.compress_type,
            "crc": info.CRC,
            "compressedSize": info.compress_size,
            "size": info.file_size,
            "flags": info.flag_bits,
            "createSystem": info.create_system,
            "createVersion": info.create_version,
            "extractVersion": info.extract_version,
            "externalAttr": info.external_attr,
            "headerOffset": info.header_offset,
            "dateTime": list(info.date_time),
            "data": base64.b64encode(archive.read(info)).decode("ascii"),
        })
    print(json.dumps({"badEntry": archive.testzip(), "entries": entries}))
