"""Reads what the standalone app wrote on quit: its properties file (~/.config/ZORV.settings) and
the plug-in state inside it, and the instrument's own user settings."""

import struct
import xml.etree.ElementTree as ET

_BASE64 = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
_XML_MAGIC = 0x21324356


def decode_framework_base64(text):
    """The framework's memory-block text: "<size>.<characters>", six bits a character, least
    significant bits first."""
    size_text, _, body = text.partition(".")
    size = int(size_text)
    value = 0
    for i, c in enumerate(body):
        value |= _BASE64.index(c) << (6 * i)
    return value.to_bytes((6 * len(body) + 7) // 8 + 1, "little")[:size]


def xml_from_binary(data):
    """The XML inside a block written by the framework's copyXmlToBinary."""
    magic, length = struct.unpack("<II", data[:8])
    if magic != _XML_MAGIC:
        raise ValueError("not an XML state block")
    return ET.fromstring(data[8:8 + length].rstrip(b"\0").decode("utf-8"))


def read_properties(path):
    """The standalone app's properties: name -> value text."""
    root = ET.parse(path).getroot()
    return {value.get("name"): value.get("val", "") for value in root.iter("VALUE")}


def plugin_state(path):
    """The plug-in state the app saved on quit, as XML, or None when it saved none."""
    text = read_properties(path).get("filterState")
    return xml_from_binary(decode_framework_base64(text)) if text else None


def parameter_value(state, parameter_id):
    for element in state.iter():
        if element.get("id") == parameter_id and element.get("value") is not None:
            return float(element.get("value"))
    return None
