#pragma once

namespace qv
{
// Gives the editor the cloning program's views (the two wizards, the cloud
// page and the library page) and the cloning run's flag its leave question
// reads.
// The program calls it once when it starts; message thread.
void installTonegraftViews();
} // namespace qv
