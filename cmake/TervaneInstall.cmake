# Install rules (being written)
