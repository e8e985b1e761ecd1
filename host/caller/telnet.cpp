/*
 * Separates a telnet client's key bytes from the protocol's commands, one byte per call, and gives
 * the two-byte forms that output bytes need. The parse position lives in the Telnet state, so a
 * command may be split across reads at any point. Input yields the key, or -1 when the byte was
 * consumed.
 */
#include "host/caller/telnet.h"

namespace {

constexpr unsigned char kSe = 240;
constexpr unsigned char kSb = 250;
constexpr unsigned char kWill = 251;
constexpr unsigned char kDont = 254;
constexpr unsigned char kWont = 252;

void keep_sub_byte(Telnet* t, unsigned char byte) {
  if (t->sub_length < sizeof t->sub) t->sub[t->sub_length] = byte;
  // Counts past what is stored but stops at 255: wrapping round could make an overlong report look
  // like one of 4 bytes.
  if (t->sub_length < UINT8_MAX) ++t->sub_length;
}

void finish_sub(Telnet* t) {
  if (t->sub_option != kTelnetOptionNaws || t->sub_length != 4) return;
  // High byte first: 0, 80, 0, 24 gives 80 columns and 24 rows.
  t->columns = static_cast<uint16_t>(t->sub[0] << 8 | t->sub[1]);
  t->rows = static_cast<uint16_t>(t->sub[2] << 8 | t->sub[3]);
  t->size_reported = true;
}

// The byte after an IAC outside a sub-negotiation.
int command(Telnet* t, unsigned char byte) {
  t->state = TelnetState::kData;
  if (byte == kTelnetIac) {
    // A doubled IAC is a data byte 255, so a later LF no longer belongs to an earlier CR.
    t->after_cr = false;
    return kTelnetIac;
  }
  if (byte >= kWill && byte <= kDont) {
    t->verb = byte;
    t->state = TelnetState::kOption;
  } else if (byte == kSb) {
    t->state = TelnetState::kSubOption;
  }
  return -1;
}

}  // namespace

void telnet_init(Telnet* telnet) { *telnet = Telnet{}; }

int telnet_input(Telnet* t, unsigned char byte) {
  switch (t->state) {
    case TelnetState::kData:
      if (byte == kTelnetIac) {
        t->state = TelnetState::kCommand;
        return -1;
      }
      // CR LF and CR NUL count as one key: the CR was already returned, so its partner is dropped.
      if (t->after_cr) {
        t->after_cr = false;
        if (byte == '\n' || byte == '\0') return -1;
      }
      t->after_cr = byte == '\r';
      return byte;
    case TelnetState::kCommand:
      return command(t, byte);
    case TelnetState::kOption:
      if (byte == kTelnetOptionNaws && t->verb == kWont) t->naws_refused = true;
      t->state = TelnetState::kData;
      return -1;
    case TelnetState::kSubOption:
      t->sub_option = byte;
      t->sub_length = 0;
      t->state = TelnetState::kSub;
      return -1;
    case TelnetState::kSub:
      if (byte == kTelnetIac) {
        t->state = TelnetState::kSubIac;
      } else {
        keep_sub_byte(t, byte);
      }
      return -1;
    case TelnetState::kSubIac:
      if (byte == kTelnetIac) {
        keep_sub_byte(t, byte);
        t->state = TelnetState::kSub;
        return -1;
      }
      if (byte == kSe) {
        finish_sub(t);
        t->state = TelnetState::kData;
        return -1;
      }
      // A sub-negotiation cut short by another command: it is dropped, the command counts,
      // so that a client's slip never swallows the keys that follow.
      return command(t, byte);
  }
  return -1;
}

const char* telnet_output_form(unsigned char c, size_t* length) {
  *length = 2;
  if (c == kTelnetIac) return "\xFF\xFF";
  if (c == '\n') return "\r\n";
  // The length must come from `length`, since strlen would stop before the NUL.
  if (c == '\r') return "\r\0";
  return nullptr;
}
