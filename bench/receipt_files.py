#!/usr/bin/env python3
"""Receipt files for the benchmarks.

  receipt_files.py write FOLDER FIRST LAST LINES PREFIX [REGISTRARS]
                                                          files ch_<n>.txt, FIRST..LAST, of LINES
                                                          goods lines each, into a new FOLDER; for
                                                          registrar 1, or by turns for registrars
                                                          1..REGISTRARS
  receipt_files.py wait FOLDER COUNT                      until FOLDER holds COUNT entries
"""
import os
import sys
import time


def write(folder, first, last, lines, prefix, registrars=1):
    os.makedirs(folder)
    for n in range(first, last + 1):
        rows = ["head|%d|%s-%d|0||1||0||" % ((n - first) % registrars + 1, prefix, n)]
        total = 0
        for i in range(1, lines + 1):
            price = (n * 7 + i) % 900 + 10
            total += price
            rows.append("goods|%d|Товар %d|1|%d|1|4|0|%d||4|1" % (i, i, price, price))
        rows.append("end|0|%d|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0" % total)
        with open(os.path.join(folder, "ch_%07d.txt" % n), "wb") as f:
            f.write(("\r\n".join(rows) + "\r\n").encode("utf-8"))


def wait(folder, count):
    end = time.time() + 3600
    while time.time() < end:
        if os.path.isdir(folder) and len(os.listdir(folder)) >= count:
            return
        time.sleep(0.05)
    sys.exit("not every receipt was archived")


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), sys.argv[6],
              int(sys.argv[7]) if len(sys.argv) > 7 else 1)
    elif sys.argv[1] == "wait":
        wait(sys.argv[2], int(sys.argv[3]))
    else:
        sys.exit(__doc__)
