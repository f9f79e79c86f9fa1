#!/usr/bin/env python3
"""A file system for the tests that behaves like a FAT stick through a user-space driver.

Usage: casefold_fs.py BACKING_DIR MOUNT_POINT [READY_FD]

A passthrough of BACKING_DIR that
- compares names without regard to letter case (Python's casefold, which covers full-width
  letters, Greek and Cyrillic): "ONE.mp3" opens the file "One.mp3", and creating "ONE.mp3"
  where "One.mp3" is gives that file;
- has no unnamed files (O_TMPFILE: EOPNOTSUPP, as FUSE gives without a tmpfile handler) and
  no renames with flags (RENAME_NOREPLACE, RENAME_EXCHANGE: EINVAL, as FUSE gives without a
  rename2 handler);
- holds no modes (chmod: ENOSYS) and no hard links (link: EPERM).
It runs in the foreground until unmounted (fusermount3 -u MOUNT_POINT). With READY_FD (an
inherited descriptor) it writes one byte there once the mount answers, and closes it.
It answers one request at a time, in the order the kernel queued them: a request made after a
killed program was reaped is answered after everything that program's exit sent (the closing of
its files among them), so a test that looks then sees all of it.

With PELORIN_TEST_HIGH_INODES=1 in its environment every inode number it gives has its top
bit set (2^63 and above), as file systems that hash their inode numbers give them.
"""

import errno
import os
import sys
import threading

try:
    import fusepy as fuse  # Debian's name for the module
except ImportError:  # pragma: no cover - upstream's name
    import fuse


HIGH_INODES = os.environ.get("PELORIN_TEST_HIGH_INODES") == "1"


class CaseFoldingPassthrough(fuse.Operations):
    def __init__(self, root, ready_fd=None):
        self.root = os.path.realpath(root)
        self._mutex = threading.RLock()
        self._ready_fd = ready_fd

    def init(self, path):
        if self._ready_fd is not None:
            os.write(self._ready_fd, b"R")
            os.close(self._ready_fd)
            self._ready_fd = None

    # --- names ---------------------------------------------------------------------------

    def _find(self, directory, name):
        """The entry of `directory` (a backing path) that `name` names, without case."""
        if os.path.lexists(os.path.join(directory, name)):
            return name
        folded = name.casefold()
        try:
            for entry in os.listdir(directory):
                if entry.casefold() == folded:
                    return entry
        except OSError:
            pass
        return None

    def _real(self, path):
        """The backing path of `path`, each element matched without case; an element that
        does not exist (the last one of a new name) keeps its spelling."""
        real = self.root
        for part in [p for p in path.split("/") if p]:
            found = self._find(real, part)
            real = os.path.join(real, found if found is not None else part)
        return real

    # --- the calls ----------------------------------------------------------------------------

    def access(self, path, mode):
        if not os.access(self._real(path), mode):
            raise fuse.FuseOSError(errno.EACCES)

    def getattr(self, path, fh=None):
        st = os.lstat(self._real(path)) if fh is None else os.fstat(fh)
        attributes = {
            key: getattr(st, key)
            for key in (
                "st_mode", "st_ino", "st_nlink", "st_uid", "st_gid", "st_size",
                "st_atime", "st_mtime", "st_ctime",
            )
        }
        if HIGH_INODES:
            attributes["st_ino"] |= 1 << 63
        return attributes

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self._real(path))

    def readlink(self, path):
        return os.readlink(self._real(path))

    def statfs(self, path):
        st = os.statvfs(self._real(path))
        return {
            key: getattr(st, key)
            for key in (
                "f_bavail", "f_bfree", "f_blocks", "f_bsize", "f_favail", "f_ffree",
                "f_files", "f_flag", "f_frsize", "f_namemax",
            )
        }

    def chmod(self, path, mode):
        raise fuse.FuseOSError(errno.ENOSYS)

    def chown(self, path, uid, gid):
        raise fuse.FuseOSError(errno.EPERM)

    def link(self, target, source):
        raise fuse.FuseOSError(errno.EPERM)

    def utimens(self, path, times=None):
        os.utime(self._real(path), times)

    def mkdir(self, path, mode):
        with self._mutex:
            real = self._real(path)
            if os.path.lexists(real):
                raise fuse.FuseOSError(errno.EEXIST)
            os.mkdir(real, mode)

    def rmdir(self, path):
        os.rmdir(self._real(path))

    def unlink(self, path):
        os.unlink(self._real(path))

    def symlink(self, name, target):
        with self._mutex:
            real = self._real(name)
            if os.path.lexists(real):
                raise fuse.FuseOSError(errno.EEXIST)
            os.symlink(target, real)

    def rename(self, old, new):
        with self._mutex:
            source = self._real(old)
            target = self._real(new)
            if os.path.lexists(target) and os.path.samefile(source, target):
                # Another spelling of the same name: the new spelling is taken, as FAT does.
                directory = os.path.dirname(target)
                os.rename(source, os.path.join(directory, os.path.basename(new)))
                return
            os.rename(source, target)

    def open(self, path, flags):
        return os.open(self._real(path), flags)

    def create(self, path, mode, fi=None):
        with self._mutex:
            real = self._real(path)  # an existing name in another spelling is that file
            return os.open(real, os.O_WRONLY | os.O_CREAT | os.O_EXCL, mode)

    def read(self, path, size, offset, fh):
        return os.pread(fh, size, offset)

    def write(self, path, data, offset, fh):
        return os.pwrite(fh, data, offset)

    def truncate(self, path, length, fh=None):
        if fh is not None:
            os.ftruncate(fh, length)
        else:
            with open(self._real(path), "r+b") as f:
                f.truncate(length)

    def flush(self, path, fh):
        return 0

    def release(self, path, fh):
        os.close(fh)

    def fsync(self, path, datasync, fh):
        if datasync:
            os.fdatasync(fh)
        else:
            os.fsync(fh)

    def fsyncdir(self, path, datasync, fh):
        return 0


def main():
    if len(sys.argv) not in (3, 4):
        sys.stderr.write(__doc__)
        return 2
    backing, mount_point = sys.argv[1], sys.argv[2]
    ready_fd = int(sys.argv[3]) if len(sys.argv) == 4 else None
    fuse.FUSE(
        CaseFoldingPassthrough(backing, ready_fd),
        mount_point,
        foreground=True,
        nothreads=True,
        use_ino=True,
        # Every lookup asks us, so that no cached spelling hides how names compare here.
        entry_timeout=0,
        attr_timeout=0,
        negative_timeout=0,
        fsname="pelorin-casefold",
    )
    return 0


if __name__ == "__main__":
    sys.exit(main())
