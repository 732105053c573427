/* The C side of the mixed job of the object message tests: ranks 2 and 3 of
 * a world whose ranks 0 and 1 are Java processes running mpi.ObjectPeerTest.
 * C rank c talks to Java rank c - 2. It sends bytes that are not object
 * messages, then an object message written by hand from the documented
 * layout (a header of big-endian ints, a java.io stream, a table of arrays
 * out of band and their elements), and checks the one Java sends back.
 *
 * The java.io stream bytes follow Java's object serialization stream format:
 * AC ED 00 05, TC_STRING (74) with a 2-byte length, TC_ARRAY (75) with its
 * class descriptor (TC_CLASSDESC 72, the name "[I", the serialVersionUID of
 * int[], SC_SERIALIZABLE, no fields, TC_ENDBLOCKDATA 78, no superclass
 * TC_NULL 70) and its length. */
#include <mpi.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

static int rank;

#include "testpeer.h"

static void put32(unsigned char *p, uint32_t v) {
  p[0] = (unsigned char)(v >> 24);
  p[1] = (unsigned char)(v >> 16);
  p[2] = (unsigned char)(v >> 8);
  p[3] = (unsigned char)v;
}

static uint32_t get32(const unsigned char *p) {
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

static int littleEndian(void) {
  uint16_t one = 1;
  unsigned char first;
  memcpy(&first, &one, 1);
  return first == 1;
}

/* The header of an object message: n objects, a stream of s bytes, a arrays. */
static void header(unsigned char *m, uint32_t n, uint32_t s, uint32_t a) {
  memset(m, 0, 24);
  put32(m, 0x4F424A4D);
  m[4] = 1;
  m[5] = littleEndian() ? 1 : 0;
  put32(m + 8, n);
  put32(m + 12, s);
  put32(m + 16, a);
}

static size_t align8(size_t at) { return (at + 7) & ~(size_t)7; }

static const unsigned char emptyIntArray[] = {
  0x75, 0x72, 0x00, 0x02, 0x5B, 0x49, 0x4D, 0xBA, 0x60, 0x26, 0x76, 0xEA, 0xB2, 0xA5,
  0x02, 0x00, 0x00, 0x78, 0x70, 0x00, 0x00, 0x00, 0x00};

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  int java = rank - 2;
  static unsigned char m[4096];

  /* 1. Four ints: not an object message. */
  int ints[4] = {0, 1, 2, 3};
  MPI_Send(ints, 4, MPI_INT, java, 1, MPI_COMM_WORLD);

  /* 2. A header, and a stream that starts right and goes on wrong. */
  header(m, 1, 10, 0);
  const unsigned char bad[10] = {0xAC, 0xED, 0x00, 0x05, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
  memcpy(m + 24, bad, sizeof bad);
  MPI_Send(m, 34, MPI_BYTE, java, 2, MPI_COMM_WORLD);

  /* 3. A header that claims a stream of 1000 bytes in 40. */
  header(m, 1, 1000, 0);
  MPI_Send(m, 40, MPI_BYTE, java, 3, MPI_COMM_WORLD);

  /* 4. No bytes. */
  MPI_Send(m, 0, MPI_BYTE, java, 4, MPI_COMM_WORLD);

  /* 5. "hello from C" and an int[300] out of band. */
  size_t at = 24;
  const unsigned char stream[] = {0xAC, 0xED, 0x00, 0x05, 0x74, 0x00, 0x0C};
  memcpy(m + at, stream, sizeof stream);
  at += sizeof stream;
  memcpy(m + at, "hello from C", 12);
  at += 12;
  memcpy(m + at, emptyIntArray, sizeof emptyIntArray);
  at += sizeof emptyIntArray;
  uint32_t streamBytes = (uint32_t)(at - 24);
  header(m, 2, streamBytes, 1);
  size_t table = align8(at);
  memset(m + at, 0, table + 16 - at);
  put32(m + table, 0);       /* the first empty array of the stream */
  put32(m + table + 4, 300); /* elements */
  put32(m + table + 8, 4);   /* int */
  size_t data = align8(table + 16);
  for (int i = 0; i < 300; i++) {
    int32_t v = 7 * i - 1000 * rank;
    memcpy(m + data + 4 * i, &v, 4);
  }
  MPI_Send(m, (int)(data + 4 * 300), MPI_BYTE, java, 5, MPI_COMM_WORLD);

  /* 6. Java's message: "from java <r>" and its int[300], as documented. */
  MPI_Status st;
  int count = 0;
  MPI_Recv(m, sizeof m, MPI_BYTE, java, 6, MPI_COMM_WORLD, &st);
  MPI_Get_count(&st, MPI_BYTE, &count);
  expect(get32(m) == 0x4F424A4D, "magic", (int)get32(m));
  expect(m[4] == 1, "version", m[4]);
  expect(m[5] == (littleEndian() ? 1 : 0), "flags", m[5]);
  expect(get32(m + 8) == 2, "objects", (int)get32(m + 8));
  uint32_t s = get32(m + 12);
  expect(get32(m + 16) == 1, "arrays out of band", (int)get32(m + 16));
  expect(24 + s <= (uint32_t)count, "stream length", (int)s);
  /* The stream: its header, a reset (each message's writer starts afresh), the string. */
  char text[32];
  snprintf(text, sizeof text, "from java %d", java);
  size_t n = strlen(text);
  const unsigned char start[] = {0xAC, 0xED, 0x00, 0x05, 0x79, 0x74, 0x00, (unsigned char)n};
  expect(memcmp(m + 24, start, sizeof start) == 0, "stream start", 0);
  expect(memcmp(m + 24 + sizeof start, text, n) == 0, "the string", 0);
  expect(memcmp(m + 24 + sizeof start + n, emptyIntArray, sizeof emptyIntArray) == 0, "the empty int[]", 0);
  expect(24 + sizeof start + n + sizeof emptyIntArray == 24 + s, "nothing else in the stream", (int)s);
  table = align8(24 + s);
  expect(get32(m + table) == 0 && get32(m + table + 4) == 300 && get32(m + table + 8) == 4, "the table", 0);
  data = align8(table + 16);
  expect(data + 4 * 300 == (size_t)count, "the message's length", count);
  for (int i = 0; i < 300; i++) {
    int32_t v;
    memcpy(&v, m + data + 4 * i, 4);
    expect(v == 3 * i + java, "Java's int[] element", i);
  }
  int ok = 1;
  MPI_Send(&ok, 1, MPI_INT, java, 7, MPI_COMM_WORLD);
  MPI_Finalize();
  return 0;
}
