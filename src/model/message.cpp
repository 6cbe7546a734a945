// Filled in with the model.
