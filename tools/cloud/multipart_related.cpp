// SPDX-License-Identifier: Apache-2.0
// Multipart reader with byte offsets in every error.
#include "multipart_related.h"

#include <cctype>

namespace skyquill::cloud {
namespace {

// Splits a multipart/related body into parts recorded as byte offsets and lengths, so the content
// itself is not copied. MultipartBoundary first takes the boundary from the Content-Type value;
// the two parse functions then share one reader, which works on the body's first and last bytes.
// That reader checks the opening and closing delimiters before it walks the parts from front to
// back, using ReadPartHeaders for each header block. Errors in the body start with an absolute
// byte offset, even when found in the tail.
std::string At(size_t offset) {
  return "multipart body byte offset " + std::to_string(offset) + ": ";
}

std::string Lower(std::string text) {
  for (char& c : text) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

std::string Trim(const std::string& text) {
  size_t b = text.find_first_not_of(" \t");
  // Blank text has to leave here, since substr with an npos start would throw.
  if (b == std::string::npos) return {};
  size_t e = text.find_last_not_of(" \t");
  return text.substr(b, e - b + 1);
}

// Used when the head is only a prefix: the missing line or delimiter may exist further on, so the
// error names the limit instead of calling the body malformed.
std::string BeyondHead(size_t offset, size_t headSize) {
  return At(offset) + "the parts before the last must end within the first " +
         std::to_string(headSize) + " bytes";
}

// Reads the header lines of a part starting at `pos`, up to and including
// the empty line; `pos` ends at the first content byte. `whole` when `body`
// is the entire body rather than its first bytes.
bool ReadPartHeaders(std::string_view body, bool whole, size_t* pos,
                     MultipartPart* part, std::string* error) {
  part->headerOffset = *pos;
  while (true) {
    size_t lf = body.find('\n', *pos);
    if (lf == std::string_view::npos) {
      *error = whole ? At(*pos) + "part headers do not end with an empty line"
                     : BeyondHead(*pos, body.size());
      return false;
    }
    std::string line(body.substr(*pos, lf - *pos));
    if (!line.empty() && line.back() == '\r') {
      *error = At(lf - 1) + "CR before LF; line breaks must be a single LF";
      return false;
    }
    // The empty line may come first, so a part without headers is accepted.
    if (line.empty()) {
      *pos = lf + 1;
      return true;
    }
    if (line.find(':') == std::string::npos) {
      *error = At(*pos) + "part header line without \":\"";
      return false;
    }
    part->headerLines.push_back(line);
    *pos = lf + 1;
  }
}

}  // namespace

bool MultipartBoundary(const std::string& contentType, std::string* boundary,
                       std::string* error) {
  size_t semi = contentType.find(';');
  std::string type = Lower(Trim(contentType.substr(0, semi)));
  if (type != "multipart/related") {
    *error = "header Content-Type: expected \"multipart/related\", got \"" +
             type + "\"";
    return false;
  }
  boundary->clear();
  while (semi != std::string::npos) {
    size_t next = contentType.find(';', semi + 1);
    std::string param = Trim(contentType.substr(
        semi + 1,
        next == std::string::npos ? std::string::npos : next - semi - 1));
    semi = next;
    size_t eq = param.find('=');
    if (eq == std::string::npos) continue;
    if (Lower(Trim(param.substr(0, eq))) != "boundary") continue;
    std::string value = Trim(param.substr(eq + 1));
    // The size check keeps a lone quote from counting as both the opening and the closing one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    *boundary = value;
  }
  // 70 characters is the longest boundary that MIME allows.
  if (boundary->empty() || boundary->size() > 70) {
    *error = "header Content-Type: missing or invalid boundary parameter";
    return false;
  }
  return true;
}

bool ParseMultipartRelated(const std::string& body, const std::string& boundary,
                           size_t partCount, std::vector<MultipartPart>* parts,
                           std::string* error) {
  // Head and tail are both the whole body here, so the limits on a partial head never apply.
  return ParseMultipartRelatedEnds(body, body, body.size(), boundary, partCount,
                                   parts, error);
}

bool ParseMultipartRelatedEnds(std::string_view head, std::string_view tail,
                               size_t bodySize, const std::string& boundary,
                               size_t partCount,
                               std::vector<MultipartPart>* parts,
                               std::string* error) {
  // On failure `parts` may hold the parts read so far; use it only when the result is true.
  parts->clear();
  if (head.size() > bodySize || tail.size() > bodySize) {
    *error = At(0) + "head or tail larger than the body";
    return false;
  }
  const bool whole = head.size() == bodySize;
  // Turns a position in the tail into one in the body: with 1000 bytes and a tail of 100, tail
  // position 5 is body offset 905.
  const size_t tailOffset = bodySize - tail.size();
  const std::string delimiter = "--" + boundary;
  const std::string closing = "\n" + delimiter + "--";
  if (head.compare(0, delimiter.size(), delimiter) != 0) {
    *error = At(0) + "body must begin with \"" + delimiter + "\"";
    return false;
  }
  // The first test stops the opening and closing delimiters from overlapping and keeps `end` below
  // from wrapping around. For boundary "b" they take 3 and 6 bytes, so the body needs at least 9.
  if (bodySize < delimiter.size() + closing.size() ||
      tail.size() < closing.size() ||
      tail.compare(tail.size() - closing.size(), closing.size(), closing) !=
          0) {
    // Looks for a closing delimiter that is merely in the wrong place, so that a stray final LF is
    // reported at its own offset.
    size_t found = tail.rfind(delimiter + "--");
    size_t at = found == std::string_view::npos ? found : tailOffset + found;
    if (at != std::string_view::npos && at + delimiter.size() + 2 < bodySize) {
      *error =
          At(at + delimiter.size() + 2) + "bytes after the closing delimiter";
    } else {
      *error = At(bodySize) + "body must end with \"\\n" + delimiter + "--\"";
    }
    return false;
  }
  // Content stops before this LF. For boundary "b", the 12-byte body "--b\n\nX\n--b--" has `end`
  // 6, and its one part has content offset 5 and length 1.
  const size_t end = bodySize - closing.size();  // the closing's LF
  const std::string inner = "\n" + delimiter + "\n";
  size_t pos = delimiter.size();
  while (true) {
    // Just after a delimiter: exactly one LF.
    if (!whole && pos >= head.size()) {
      *error = BeyondHead(pos, head.size());
      return false;
    }
    if (pos >= end || head[pos] != '\n') {
      *error = At(pos) + (pos < head.size() && head[pos] == '\r'
                              ? "CR after a delimiter; line breaks must be a "
                                "single LF"
                              : "a delimiter must be followed by LF");
      return false;
    }
    ++pos;
    MultipartPart part;
    if (!ReadPartHeaders(head, whole, &pos, &part, error)) return false;
    // Happens when the LF taken for the empty line is really the closing delimiter's own. Empty
    // content still needs both, which gives pos == end.
    if (pos > end) {
      *error =
          At(part.headerOffset) + "part headers run into the closing delimiter";
      return false;
    }
    part.contentOffset = pos;
    // The last part is not searched at all, which is why its content may contain delimiter lines
    // and may lie outside `head`.
    bool last = parts->size() + 1 == partCount;
    size_t next = last ? end : head.find(inner, pos);
    if (next == std::string_view::npos && !whole) {
      *error = BeyondHead(pos, head.size());
      return false;
    }
    // With the whole body in hand, no further delimiter means this part runs to the end; the count
    // check after the loop then reports the shortage.
    if (next == std::string_view::npos || next > end) next = end;
    part.contentLength = next - pos;
    parts->push_back(std::move(part));
    if (next == end) break;
    // Skips the LF and the delimiter, landing on the LF that must follow: from next = 20 with a
    // 3-byte delimiter, pos becomes 24.
    pos = next + 1 + delimiter.size();
  }
  if (parts->size() != partCount) {
    *error = At(end) + "expected " + std::to_string(partCount) +
             " parts, found " + std::to_string(parts->size());
    return false;
  }
  return true;
}

}  // namespace skyquill::cloud
