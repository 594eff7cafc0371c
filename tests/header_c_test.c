int nubo_c_header_dummy;
