#pragma once

// Adds the feedback generator ("FeedbackGen_circuit") to the circuit registry
// in float and double. Called once per process by the engine's registry
// filler.
void registerFeedbackGenCircuit();
