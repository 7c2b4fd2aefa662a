{5DC39443-EF8C-4C86-B3FF-24121E6A6476}
/media/in/;
/srv/drop;
