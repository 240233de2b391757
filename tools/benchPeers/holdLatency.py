#!/usr/bin/env python3
"""Keeps the processors out of their deep idle states while it runs, by
holding the kernel's CPU latency request (/dev/cpu_dma_latency) at 0, the
standard low-latency setting for benchmarks. On a virtual machine whose idle
processors halt at once, each wake-up of a thread on another processor costs
several times more when the machine is quiet than when it is busy, and wine
pays one for every request to its server: without this, the same run gives
figures up to twice as long on a quiet machine as on a loaded one.

Usage: holdLatency.py STATUS_FILE
Writes "held" or why it could not to STATUS_FILE, then holds until it is
stopped (the request ends with the process)."""
import os
import struct
import sys
import time

status = sys.argv[1]
try:
    fd = os.open("/dev/cpu_dma_latency", os.O_WRONLY)
    os.write(fd, struct.pack("i", 0))
    text = "held"
except OSError as e:
    fd = None
    text = "not held (/dev/cpu_dma_latency: %s)" % (e.strerror or e)
with open(status, "w") as f:
    f.write(text + "\n")
if fd is None:
    sys.exit(0)
while True:
    time.sleep(3600)
