// A key's way to the line in terminal mode: Enter as the options say, the
// local echo, and the console's answers to the far end's queries, which go
// to the line as they are instead of as a function key.
#pragma once

namespace otty {

// A key read in terminal mode (not Escape) goes to the line.
void key_to_line(int key_value);

}  // namespace otty
