#pragma once

// Adds the Trace Elliot Elf bass amplifier ("trace_elf_circuit") to the
// circuit registry. Called once per process by the engine's registry filler.
void registerTraceElfCircuit();
