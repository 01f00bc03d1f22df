// Natives of java.io: reading and writing bytes on the file descriptor of a FileInputStream or
// FileOutputStream (field fd -> FileDescriptor.fd), in runs or one byte at a time. Bounds are
// checked in Java before the call.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "vm/natives.h"

namespace {

// Follows the stream's fd field to its FileDescriptor and reads the int there. A null
// FileDescriptor gives -1, so callers report it the same way as a negative descriptor: "Stream
// Closed".
int stream_fd(void *stream) {
  void *fdobj = obj_at<void *>(stream, FILESTREAM_FD);
  return fdobj ? obj_at<int32_t>(fdobj, FILEDESCRIPTOR_FD) : -1;
}

uint8_t *byte_data(void *arr) { return static_cast<uint8_t *>(arr) + ARRAY_DATA_OFFSET; }

// On false an exception is already pending and the caller must return at once. The subtraction is
// done in 64 bits and cannot wrap: with 10 elements, off 8 and len 3 fail because 8 > 7, while off
// 10 and len 0 pass.
bool checked_array(JNIEnv *env, void *arr, int32_t off, int32_t len) {
  if (!arr) {
    vm_throw(native_ee(env), "java/lang/NullPointerException", nullptr);
    return false;
  }
  int64_t n = static_cast<int64_t>(static_cast<ArrayHeader *>(arr)->length);
  if (off < 0 || len < 0 || off > n - len) {
    vm_throw(native_ee(env), "java/lang/IndexOutOfBoundsException", nullptr);
    return false;
  }
  return true;
}

}  // namespace

JNIEXPORT void Java_java_io_FileOutputStream_writeBytes(JNIEnv *env, jobject self, jobject b, jint_arg joff, jint_arg jlen) {
  void *arr = native_obj(b);
  int32_t off = arg_int(joff), len = arg_int(jlen);
  if (!checked_array(env, arr, off, len)) return;
  int fd = stream_fd(native_obj(self));
  if (fd < 0) {
    vm_throw(native_ee(env), "java/io/IOException", "Stream Closed");
    return;
  }
  const uint8_t *p = byte_data(arr) + off;
  // write may take fewer bytes than asked: if 4 of 10 go out, p moves by 4 and the next round
  // sends 6. An error later on leaves the earlier bytes written.
  while (len > 0) {
    ssize_t n = write(fd, p, static_cast<size_t>(len));
    if (n < 0) {
      if (errno == EINTR) continue;
      vm_throw(native_ee(env), "java/io/IOException", strerror(errno));
      return;
    }
    p += n;
    len -= static_cast<int32_t>(n);
  }
}

JNIEXPORT jint Java_java_io_FileInputStream_readBytes(JNIEnv *env, jobject self, jobject b, jint_arg joff, jint_arg jlen) {
  void *arr = native_obj(b);
  int32_t off = arg_int(joff), len = arg_int(jlen);
  if (!checked_array(env, arr, off, len)) return -1;
  // Answered before the descriptor is looked at, so an empty request returns 0 even on a closed
  // stream and is not taken for end of file below.
  if (len == 0) return 0;
  int fd = stream_fd(native_obj(self));
  if (fd < 0) {
    vm_throw(native_ee(env), "java/io/IOException", "Stream Closed");
    return -1;
  }
  // Repeats after EINTR alone; the first successful read ends it, even with fewer than len bytes.
  // A count of 0 is end of file and becomes -1.
  for (;;) {
    ssize_t n = read(fd, byte_data(arr) + off, static_cast<size_t>(len));
    if (n < 0) {
      if (errno == EINTR) continue;
      vm_throw(native_ee(env), "java/io/IOException", strerror(errno));
      return -1;
    }
    return n == 0 ? -1 : static_cast<jint>(n);
  }
}

JNIEXPORT void Java_java_io_FileOutputStream_write(JNIEnv *env, jobject self, jint_arg jb) {
  int fd = stream_fd(native_obj(self));
  if (fd < 0) {
    vm_throw(native_ee(env), "java/io/IOException", "Stream Closed");
    return;
  }
  // Keeps the low 8 bits: 0x141 writes 0x41.
  uint8_t byte = static_cast<uint8_t>(arg_int(jb));
  while (write(fd, &byte, 1) != 1) {
    if (errno == EINTR) continue;
    vm_throw(native_ee(env), "java/io/IOException", strerror(errno));
    return;
  }
}

JNIEXPORT jint Java_java_io_FileInputStream_read(JNIEnv *env, jobject self) {
  int fd = stream_fd(native_obj(self));
  if (fd < 0) {
    vm_throw(native_ee(env), "java/io/IOException", "Stream Closed");
    return -1;
  }
  uint8_t byte;
  for (;;) {
    ssize_t n = read(fd, &byte, 1);
    if (n < 0) {
      if (errno == EINTR) continue;
      vm_throw(native_ee(env), "java/io/IOException", strerror(errno));
      return -1;
    }
    // The byte is unsigned, so 0xff comes back as 255 and cannot be confused with the -1 for end
    // of file.
    return n == 0 ? -1 : byte;
  }
}
