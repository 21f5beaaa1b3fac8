"""The sixteen stage pictures."""
from svglib import Doc, rect


def build(emit):
    for i in range(16):
        d = Doc(640, 640)
        d.add(rect(0, 0, 640, 640, fill="#88aa66"))
        emit(str(i), d, 560, 560, px=(640, 640))
