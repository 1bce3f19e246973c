// ZIP archives for the acquisition tests, written by Python's zipfile from a
// few lines of Python: `add(name, data, ...)` adds one entry (see kPrelude).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace zip_test {

// add(name, data, date, extra, flags, unix, system): one deflated entry
// with its MS-DOS date, local and central extra field, extra flag bits,
// Unix mode and host system. ut(mtime, atime, ctime): an extended-timestamp
// record with the times given (None: left out). archive_bytes(build): the
// bytes of an archive that build() fills with add(). flags bit 0 marks an entry
// encrypted (its data stays plain); lie(name, size) makes an entry declare
// that uncompressed size. zeros(name, n): n zero bytes
// streamed in, so large entries cost little memory.
constexpr const char kPrelude[] = R"PY(
import io, struct, sys, zipfile
DATE = (2020, 5, 17, 10, 30, 20)
def ut(m=None, a=None, c=None):
    flags, data = 0, b''
    for bit, t in ((1, m), (2, a), (4, c)):
        if t is not None:
            flags |= bit
            data += struct.pack('<I', t)
    return struct.pack('<HHB', 0x5455, 1 + len(data), flags) + data
def add(name, data, date=DATE, extra=b'', flags=0, unix=None, system=None, z=None):
    z = z or ARCHIVE
    i = zipfile.ZipInfo(name, date)
    i.compress_type = zipfile.ZIP_DEFLATED
    i.extra = extra
    i.flag_bits |= flags
    if unix is not None:
        i.external_attr = unix << 16
    elif name.endswith('/'):
        i.external_attr = (0o40775 << 16) | 0x10
    if flags & 1:
        ENCRYPTED.add(name)
    if system is not None:
        i.create_system = system
    z.writestr(i, data)
def archive_bytes(build):
    global ARCHIVE
    outer, buffer = ARCHIVE, io.BytesIO()
    ARCHIVE = zipfile.ZipFile(buffer, 'w')
    build()
    ARCHIVE.close()
    ARCHIVE = outer
    return buffer.getvalue()
def zeros(name, n):
    i = zipfile.ZipInfo(name, DATE)
    i.compress_type = zipfile.ZIP_DEFLATED
    with ARCHIVE.open(i, 'w', force_zip64=True) as out:
        block = bytes(1 << 20)
        while n > 0:
            out.write(block[:min(n, len(block))])
            n -= len(block)
def finish():
    # zipfile clears flag bit 0 when it writes: set it afterwards in the
    # local and the central header of each entry marked encrypted.
    data = bytearray(open(sys.argv[1], 'rb').read())
    end = data.rfind(b'PK\x05\x06')
    count, at = struct.unpack_from('<H', data, end + 10)[0], struct.unpack_from('<I', data, end + 16)[0]
    for _ in range(count):
        n, m, k = struct.unpack_from('<HHH', data, at + 28)
        local = struct.unpack_from('<I', data, at + 42)[0]
        name = data[at + 46:at + 46 + n].decode()
        if name in ENCRYPTED:
            data[at + 8] |= 1
            data[local + 6] |= 1
        if name in LIES:
            struct.pack_into('<I', data, at + 24, LIES[name])
            struct.pack_into('<I', data, local + 22, LIES[name])
        at += 46 + n + m + k
    open(sys.argv[1], 'wb').write(bytes(data))
ENCRYPTED = set()
LIES = {}
def lie(name, size):
    LIES[name] = size
ARCHIVE = zipfile.ZipFile(sys.argv[1], 'w')
)PY";

// Writes the archive path (its folder made when missing) from the Python
// lines body; true on success.
inline bool MakeZip(const std::string& path, const std::string& body) {
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  std::string script = path + ".py";
  std::ofstream(script) << kPrelude << body << "\nARCHIVE.close()\nfinish()\n";
  std::string command = "python3 '" + script + "' '" + path + "'";
  bool ok = std::system(command.c_str()) == 0;
  std::remove(script.c_str());
  return ok;
}

}  // namespace zip_test
