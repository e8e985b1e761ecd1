#include "indexer/index_builder.h"

#include <climits>
#include <cstring>

#include "dos/console.h"
#include "dos/find.h"
#include "formats/cookie_format.h"
#include "formats/text_stream.h"
#include "indexer/cookie_scan.h"
#include "indexer/index_writer.h"

namespace {

TextStream cookie_stream;
IndexWriter writer;

enum class Failure : uint8_t { kNone, kTooLarge, kWrite, kCreate };

struct RecordSink {
  IndexWriter* writer;
  long records;
  Failure failure;
};

Failure failure_of(WriterStatus status) {
  switch (status) {
    case WriterStatus::kOk: return Failure::kNone;
    case WriterStatus::kCannotCreate: return Failure::kCreate;
    case WriterStatus::kWriteFailed: break;
  }
  return Failure::kWrite;
}

bool take_record(void* context, int64_t offset) {
  RecordSink* sink = static_cast<RecordSink*>(context);
  if (offset > kLargestCookieFile) {
    sink->failure = Failure::kTooLarge;
    return false;
  }
  sink->failure = failure_of(index_writer_add(sink->writer, static_cast<CookieOffset>(offset)));
  if (sink->failure != Failure::kNone) return false;
  ++sink->records;
  return true;
}

void report_too_large(const char* cookie_path) {
  console_printf("\nError: %s is too large to index (2 GiB or more)", cookie_path);
}

}  // namespace

bool make_index_name(const char* cookie_path, char* out, size_t capacity) {
  return dos_with_extension(cookie_path, kIndexerIndexExtension, out, capacity);
}

void remove_unfinished_index() { index_writer_remove_temp(&writer); }

int16_t index_cookie_file(const char* cookie_path) {
  TextStream* s = &cookie_stream;
  if (!stream_open(s, cookie_path, StreamMode::kText)) {
    console_printf("\nError Opening %s", cookie_path);
    return -1;
  }
  if (stream_size(s) > kLargestCookieFile) {
    report_too_large(cookie_path);
    stream_close(s);
    return -1;
  }
  char index_name[PATH_MAX];
  IndexWriter* w = &writer;
  if (!make_index_name(cookie_path, index_name, sizeof index_name)) {
    console_printf("\nError opening Index File %s", cookie_path);
    stream_close(s);
    return -1;
  }
  if (index_writer_begin(w, index_name) != WriterStatus::kOk) {
    console_printf("\nError opening Index File %s", w->index_name);
    index_writer_abort(w);
    stream_close(s);
    return -1;
  }

  RecordSink sink{w, 0, Failure::kNone};
  ScanStatus scan = scan_cookies(s, take_record, &sink);
  stream_close(s);
  if (scan == ScanStatus::kDone) sink.failure = failure_of(index_writer_commit(w));
  if (scan == ScanStatus::kDone && sink.failure == Failure::kNone) {
    console_printf("\nProcessing %s \n %ld Cookies were indexed", cookie_path, sink.records);
    return 0;
  }
  if (scan == ScanStatus::kReadError) {
    console_printf("\nError reading %s", cookie_path);
  } else if (sink.failure == Failure::kTooLarge) {
    report_too_large(cookie_path);
  } else if (sink.failure == Failure::kCreate) {
    console_printf("\nError opening Index File %s", w->index_name);
  } else {
    console_printf("\nError writing Index File %s", w->index_name);
  }
  index_writer_abort(w);
  return -1;
}
